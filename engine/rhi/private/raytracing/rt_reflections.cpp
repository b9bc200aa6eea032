// Ray-traced reflections and refraction: one GGX-sampled reflection ray (or
// one refracted ray) per pixel per frame, shaded at the hit by the shared
// closest-hit shader (material, sun with a shadow ray, sky or probes) and
// blended into an RGBA16F image that the scene reads at sky-set binding 5.
// Without ray tracing the image still exists, cleared to 0, so that binding
// stays valid. Creating reflections also has the closest-hit geometry set
// and the RT material sets made, which every material-evaluating effect binds.

#include "engine/rhi/private/raytracing/rt_reflections.h"

#include <array>
#include <string_view>

#include "engine/core/log.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/private/raytracing/rt_visibility_effect.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// Both the sky-set write and the bit in the effect-bindings mask come from this number:
// CreateImage sets bit 1 << 5 = 32 and Destroy clears the same bit, so the two must keep using
// this constant.
constexpr std::uint32_t kSkyReflectionBinding = 5;

// Reflected and refracted rays differ only in how they leave the surface: both
// are shaded by the material closest hit and miss into the sky (or the shadow
// test's miss), so the two pipelines share every stage but the generation.
RTEffectShaders MaterialRayShaders(const RtEffectSetup& setup, std::string_view rayGeneration) {
    RTEffectShaders shaders;
    shaders.rayGeneration = setup.shaderCode(rayGeneration);
    // The order is the miss index: a ray that leaves the scene runs entry 0, the hit's shadow ray
    // entry 1. Swapping them would shade missed reflections with the shadow test's result.
    shaders.misses = {setup.shaderCode("rt_sky.rmiss"), setup.shaderCode("rt_shadow.rmiss")};
    shaders.closestHits = {setup.shaderCode("rt_material.rchit")};
    return shaders;
}

}  // namespace

bool RtReflections::CreateStandIn(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared,
                                  const ImageMade& imageMade) {
    // A zero-sized window stops here, before the sampler or image is touched.
    if (setup.renderSize.width == 0 || setup.renderSize.height == 0) {
        return false;
    }
    // Create comes through here again on every call, so an existing sampler is kept.
    if (m_effect.sampler == VK_NULL_HANDLE) {
        m_effect.sampler = CreateRTEffectSampler(setup.device.GetDevice());
    }
    // The sampler has to exist first, because CreateImage skips the sky-set write without one.
    return m_effect.sampler != VK_NULL_HANDLE && CreateImage(setup.device, setup.renderSize, views, shared, imageMade);
}

bool RtReflections::Create(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared,
                           const PrepareMaterialInputs& prepareMaterialInputs, const ImageMade& imageMade) {
    if (!CreateStandIn(setup, views, shared, imageMade)) {
        return false;
    }
    RTReflectionEffect& refl = m_effect;
    const VkDevice vkDevice = setup.device.GetDevice();
    const vulkan::DeviceCaps& caps = setup.device.GetCaps();
    // An ordinary outcome rather than an error: the image made above is what the scene samples on
    // such hardware.
    if (!caps.rayTracing) {
        Log(LogLevel::Info, kLogCategory, "RT reflections: hardware not available — env-set stub only");
        return false;
    }
    if (views.depth == VK_NULL_HANDLE || views.normal == VK_NULL_HANDLE || views.skyViewLut == VK_NULL_HANDLE) {
        return false;
    }
    // 1. Set 0.
    if (refl.setLayout == VK_NULL_HANDLE) {
        refl.setLayout = CreateRTReflectionSetLayout(vkDevice);
    }
    if (refl.setLayout == VK_NULL_HANDLE) {
        return false;
    }
    // 2-3. What every material-evaluating effect binds besides its own set.
    RtMaterialLayouts layouts;
    // Fills `layouts` through the reference, so it has to run before the pipeline layout below,
    // which is made from those handles.
    if (!prepareMaterialInputs(layouts)) {
        return false;
    }
    // 4.
    if (!layouts.bindlessReady) {
        Log(LogLevel::Warning, kLogCategory,
            "RT reflections: bindless registry unavailable — skipping material sampling");
        return false;
    }
    if (layouts.skySet == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory,
            "RT reflections: environment set layout missing — skipping prefiltered probe sample");
        return false;
    }
    // 5.
    if (refl.pipelineLayout == VK_NULL_HANDLE) {
        // The argument order fixes the set numbers: the effect's own set is 0, then closest-hit
        // geometry 1, bindless 2, materials 3 and sky 4. Trace binds refl.set followed by
        // material.sets[0] to [3], which has to match.
        refl.pipelineLayout = CreateRTMaterialPipelineLayout(vkDevice, refl.setLayout, layouts.chitSet,
                                                             layouts.bindless, layouts.materialSet, layouts.skySet);
    }
    if (refl.pipelineLayout == VK_NULL_HANDLE) {
        return false;
    }
    const RTEffectShaders shaders = MaterialRayShaders(setup, "rt_reflections.rgen");
    if (!CreateRTEffectPipeline(setup.device, shaders, refl.pipelineLayout, RTReflectionEffect::kMaxRecursionDepth,
                                "Failed to create RT reflection pipeline", refl.pipeline)) {
        return false;
    }
    // On a first run the write inside CreateImage came before this set existed, so
    // WriteDescriptors is called again below once there is a set to fill.
    refl.set = AllocateRtEffectSet(setup, refl.setLayout);
    if (refl.set == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Failed to allocate RT reflection descriptor set");
        return false;
    }
    WriteDescriptors(vkDevice, views);
    refl.ready = true;
    Log(LogLevel::Info, kLogCategory, "RT reflections ready ({}x{} RGBA16F; SBT {} B)", refl.image.size.width,
        refl.image.size.height, RTReflectionBindingTableBytes(caps));
    return true;
}

// Also serves a change of render size. The new image has a new view, so the sets naming the old
// one are rewritten here: the effect's own set first, then the sky set, and the callback last.
bool RtReflections::CreateImage(vulkan::VulkanDevice& device, VkExtent2D renderSize, const RtSceneViews& views,
                                const RtSharedSets& shared, const ImageMade& imageMade) {
    RTReflectionEffect& refl = m_effect;
    // A copy source too, so the image can be read back (captures, tests).
    if (!CreateRTEffectImage(device, RTReflectionEffect::kFormat, renderSize.width, renderSize.height,
                             VkClearColorValue{{0.0f, 0.0f, 0.0f, 0.0f}}, "RTReflections", refl.image,
                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
        return false;
    }
    WriteDescriptors(device.GetDevice(), views);
    // The mask bit is set only together with the write, so it records that binding 5 names an
    // actual image.
    if (shared.skySet != VK_NULL_HANDLE && refl.image.image.view != VK_NULL_HANDLE && refl.sampler != VK_NULL_HANDLE) {
        WriteEffectImage(device.GetDevice(), shared.skySet, kSkyReflectionBinding, refl.image.image.view, refl.sampler,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        *shared.skySetEffectBindings |= 1u << kSkyReflectionBinding;
    }
    // The callback is optional; an empty std::function would throw if called.
    if (imageMade) {
        imageMade();
    }
    return true;
}

// The result is dropped on purpose: while an input or the set is missing nothing is written, and a
// later call with everything present fills the set.
void RtReflections::WriteDescriptors(VkDevice device, const RtSceneViews& views) {
    RTReflectionInputs inputs;
    inputs.tlas = views.tlas;
    inputs.depthView = views.depth;
    inputs.normalView = views.normal;
    inputs.skyViewLut = views.skyViewLut;
    (void)WriteRTReflectionSet(device, m_effect, inputs);
}

bool RtReflections::CreateRefraction(const RtEffectSetup& setup) {
    if (!setup.device.GetCaps().rayTracing) {
        return false;
    }
    RTReflectionEffect& refl = m_effect;
    // Refraction has no set or pipeline layout of its own. It traces with those of the
    // reflections, so they must be complete first.
    if (!refl.ready || refl.pipelineLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "RT refraction: RT reflections not ready — skipping");
        return false;
    }
    const RTEffectShaders shaders = MaterialRayShaders(setup, "rt_refraction.rgen");
    if (!CreateRTEffectPipeline(setup.device, shaders, refl.pipelineLayout, RTReflectionEffect::kMaxRecursionDepth,
                                "RT refraction: pipeline create failed", refl.refractionPipeline)) {
        return false;
    }
    refl.refractionReady = true;
    Log(LogLevel::Info, kLogCategory, "RT refraction ready (SBT {} B)",
        RTReflectionBindingTableBytes(setup.device.GetCaps()));
    return true;
}

void RtReflections::Trace(const RtTraceFrame& frame, const RtMaterialFrame& material, const RTEffectPipeline& pipeline,
                          bool ready, bool enabled, float maxDistance, float ior, std::uint32_t& frameCounter) {
    if (frame.device == nullptr || frame.commands == VK_NULL_HANDLE) {
        return;
    }
    RTReflectionEffect& refl = m_effect;
    // A copy of the frame's shared inputs, so the three values set below do not leak into the
    // caller's block or the next trace.
    RTReflectionPushInputs pushInputs = material.push;
    pushInputs.frameCounter = frameCounter;
    pushInputs.maxDistance = maxDistance;
    pushInputs.refractionIor = ior;
    const RTReflectionPush push = MakeRTReflectionPush(pushInputs);
    const std::array<VkDescriptorSet, 5> sets{refl.set, material.sets[0], material.sets[1], material.sets[2],
                                              material.sets[3]};
    // Every set is checked before anything is recorded, since the pipeline layout expects five
    // valid sets.
    for (const VkDescriptorSet set : sets) {
        if (set == VK_NULL_HANDLE) {
            return;  // not ready: a set it binds is missing
        }
    }
    RTEffectDispatch dispatch;
    // These conditions are handed on rather than tested here, as are the structure's address and
    // instance count; DispatchRTEffect receives them all together.
    dispatch.ready = ready;
    dispatch.enabled = enabled;
    dispatch.tlasAddress = frame.tlasAddress;
    dispatch.instanceCount = frame.instanceCount;
    dispatch.commandBuffer = frame.commands;
    dispatch.pipeline = &pipeline;
    dispatch.layout = refl.pipelineLayout;
    dispatch.sets = sets;
    dispatch.pushConstants = &push;
    dispatch.pushConstantBytes = sizeof(push);
    // Vulkan wants the stages of a push to match the layout's range, here ray generation and
    // closest hit over the full 224 bytes.
    dispatch.pushConstantStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    // Reflection and refraction name the same output image, so tracing both in one frame would
    // blend one into the other.
    dispatch.outputImage = refl.image.image.image;
    dispatch.normalImage = frame.normalImage;
    dispatch.width = refl.image.size.width;
    dispatch.height = refl.image.size.height;
    (void)DispatchRTEffect(*frame.device, dispatch, frameCounter);
}

void RtReflections::TraceReflections(const RtTraceFrame& frame, const RtMaterialFrame& material, float maxDistance,
                                     bool enabled) {
    // An index of refraction of 0 marks the push block as reflecting. The counter goes by
    // reference, so each effect advances its own seed.
    Trace(frame, material, m_effect.pipeline, m_effect.ready, enabled, maxDistance, 0.0f, m_effect.frameCounter);
}

void RtReflections::TraceRefraction(const RtTraceFrame& frame, const RtMaterialFrame& material, float maxDistance,
                                    float ior, bool enabled) {
    Trace(frame, material, m_effect.refractionPipeline, m_effect.refractionReady, enabled, maxDistance, ior,
          m_effect.refractionFrameCounter);
}

void RtReflections::DestroyRefraction(VkDevice device) {
    // The pipeline layout is left alone because the reflection pipeline still uses it.
    DestroyRTEffectPipeline(device, m_effect.refractionPipeline);
    m_effect.refractionReady = false;
}

void RtReflections::Destroy(VkDevice device, std::uint32_t& skySetEffectBindings) {
    DestroyRTReflectionEffect(device, m_effect);
    // Clears bit 5 (mask ~32) so the sky set no longer counts the destroyed image as bound.
    skySetEffectBindings &= ~(1u << kSkyReflectionBinding);
}

void RtReflections::ClearImage(vulkan::VulkanDevice& device) {
    // Frames in flight may still trace or sample it.
    device.WaitIdle();
    // The image is handed back in the layout the sky set declared for it, so no descriptor has to
    // be rewritten.
    ClearRTEffectImages(device, {m_effect.image.image.image}, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                        VkClearColorValue{{0.0f, 0.0f, 0.0f, 0.0f}});
}

void RtReflections::RestartAccumulation() {
    // Only the seeds restart; the blended pixels stay until ClearImage wipes them.
    m_effect.frameCounter = 0;
    m_effect.refractionFrameCounter = 0;
}

}  // namespace kavo::rhi
