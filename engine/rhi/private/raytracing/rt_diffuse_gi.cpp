// Ray-traced diffuse global illumination: one cosine-weighted ray per pixel
// per frame from the visible surface, shaded at the hit by the GI
// closest-hit shader (sun, environment specular and one more bounce through
// the shared closest-hit shader), blended into an RGBA16F image and filtered
// by three a-trous passes into a ping-pong image. The scene reads one of the
// two at sky-set binding 7 while the scene uniforms' rtGI flag is set.
// Without ray tracing the image still exists, cleared to 0, and stays bound,
// so the scene reads no indirect light from it.

#include "engine/rhi/private/raytracing/rt_diffuse_gi.h"

#include <array>

#include "engine/core/log.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/private/raytracing/rt_reflection_effect.h"
#include "engine/rhi/private/raytracing/rt_visibility_effect.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

constexpr std::uint32_t kSkyGIBinding = 7;

}  // namespace

// The ray generation shader is a parameter, so another pipeline can trace with the same miss and
// hit shaders. The shaderCode function must hold a target, since it is called without a check.
RTEffectShaders DiffuseGIRayShaders(const std::function<std::span<const std::uint32_t>(std::string_view)>& shaderCode,
                                    std::string_view rayGeneration) {
    RTEffectShaders shaders;
    shaders.rayGeneration = shaderCode(rayGeneration);
    // Rays choose a miss shader by index. Shadow sits at 1 here and also in the reflection lists,
    // which use the same rt_material.rchit; sky moves from 0 there to 2 here.
    shaders.misses = {shaderCode("rt_gi.rmiss"), shaderCode("rt_shadow.rmiss"), shaderCode("rt_sky.rmiss")};
    shaders.closestHits = {shaderCode("rt_gi.rchit"), shaderCode("rt_material.rchit")};
    return shaders;
}

// Enough on its own for a device that can't trace: it gives the sky set a black image to read. The
// sampler is made first because WriteCompositeBinding returns early without one, and it is kept
// across calls.
bool RtDiffuseGI::CreateStandIn(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared,
                                const RtGICompositeSwitches& switches, const ImageMade& imageMade) {
    if (setup.renderSize.width == 0 || setup.renderSize.height == 0) {
        return false;
    }
    if (m_effect.sampler == VK_NULL_HANDLE) {
        m_effect.sampler = CreateRTEffectSampler(setup.device.GetDevice());
    }
    return m_effect.sampler != VK_NULL_HANDLE &&
           CreateImage(setup.device, setup.renderSize, views, shared, switches, imageMade);
}

bool RtDiffuseGI::Create(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared,
                         const RtMaterialLayouts& layouts, const RtGICompositeSwitches& switches,
                         const ImageMade& imageMade) {
    if (!CreateStandIn(setup, views, shared, switches, imageMade)) {
        return false;
    }
    RTGIEffect& gi = m_effect;
    const VkDevice vkDevice = setup.device.GetDevice();
    const vulkan::DeviceCaps& caps = setup.device.GetCaps();
    if (!caps.rayTracing) {
        Log(LogLevel::Info, kLogCategory, "RT GI: hardware not available — env-set stub only");
        return false;
    }
    // The trace reads all three views through its own set, so the passes that own them must have
    // been set up first.
    if (views.depth == VK_NULL_HANDLE || views.normal == VK_NULL_HANDLE || views.skyViewLut == VK_NULL_HANDLE) {
        return false;
    }
    // Uses the reflection effect's set layout function, as both effects bind the same kinds of
    // inputs and one output image.
    if (gi.setLayout == VK_NULL_HANDLE) {
        gi.setLayout = CreateRTReflectionSetLayout(vkDevice);
    }
    if (gi.setLayout == VK_NULL_HANDLE) {
        return false;
    }
    // Reflections made these; without them no hit can be shaded.
    if (layouts.chitSet == VK_NULL_HANDLE || layouts.materialSet == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "RT GI: reflection chit/material sets not ready — skipping");
        return false;
    }
    // The bindless and sky layouts go into the pipeline layout below, so going on without them
    // would hand it null handles.
    if (!layouts.bindlessReady || layouts.skySet == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "RT GI: bindless/env not ready — skipping");
        return false;
    }
    if (gi.pipelineLayout == VK_NULL_HANDLE) {
        // The order of own set, closest hit, bindless, material, sky must match the array that
        // Trace binds.
        gi.pipelineLayout = CreateRTMaterialPipelineLayout(vkDevice, gi.setLayout, layouts.chitSet, layouts.bindless,
                                                           layouts.materialSet, layouts.skySet);
    }
    if (gi.pipelineLayout == VK_NULL_HANDLE) {
        return false;
    }
    const RTEffectShaders shaders = DiffuseGIRayShaders(setup.shaderCode, "rt_gi.rgen");
    if (!CreateRTEffectPipeline(setup.device, shaders, gi.pipelineLayout, RTGIEffect::kMaxRecursionDepth,
                                "Failed to create RT GI pipeline", gi.pipeline)) {
        return false;
    }
    gi.set = AllocateRtEffectSet(setup, gi.setLayout);
    if (gi.set == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Failed to allocate RT GI descriptor set");
        return false;
    }
    // The call made from CreateImage came before gi.set was allocated on a first creation, so this
    // one fills the new set.
    WriteDescriptors(vkDevice, views);
    // Raised before the denoiser is attempted, because the trace is complete without it.
    gi.ready = true;
    Log(LogLevel::Info, kLogCategory, "RT GI ready ({}x{} RGBA16F; SBT {} B)", gi.image.size.width,
        gi.image.size.height, RTGIBindingTableBytes(caps));
    // A failure here is only logged and Create still returns true: denoiser.ready was not raised,
    // so the filter isn't recorded.
    if (!CreateDenoiser(setup, views, shared, switches)) {
        Log(LogLevel::Warning, kLogCategory, "RT GI denoiser setup failed — sampling raw GI");
    }
    return true;
}

// Replaces the raw image and then rewrites each set that holds its view: the trace's output, the
// denoiser's input and the sky binding. Leaving one out would keep a descriptor on the previous
// view.
bool RtDiffuseGI::CreateImage(vulkan::VulkanDevice& device, VkExtent2D renderSize, const RtSceneViews& views,
                              const RtSharedSets& shared, const RtGICompositeSwitches& switches,
                              const ImageMade& imageMade) {
    RTGIEffect& gi = m_effect;
    // A copy source too, so the image can be read back (captures, tests).
    if (!CreateRTEffectImage(device, RTGIEffect::kFormat, renderSize.width, renderSize.height,
                             VkClearColorValue{{0.0f, 0.0f, 0.0f, 0.0f}}, "RTGI", gi.image,
                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
        return false;
    }
    const VkDevice vkDevice = device.GetDevice();
    WriteDescriptors(vkDevice, views);
    // The denoiser's first pass reads the new image.
    WriteDenoiseSets(vkDevice, views);
    WriteCompositeBinding(vkDevice, shared, switches);
    // Optional, and called last, when the new image and its bindings are already in place for
    // whoever listens.
    if (imageMade) {
        imageMade();
    }
    return true;
}

// Must be called again whenever the acceleration structure, a scene view or the GI image is
// recreated, as the set holds handles rather than following the views. The write's result is
// dropped.
void RtDiffuseGI::WriteDescriptors(VkDevice device, const RtSceneViews& views) {
    const RTGIEffect& gi = m_effect;
    RTReflectionInputs inputs;
    inputs.tlas = views.tlas;
    inputs.depthView = views.depth;
    inputs.normalView = views.normal;
    inputs.skyViewLut = views.skyViewLut;
    (void)WriteRTMaterialEffectSet(device, gi.set, gi.image.image.view, gi.sampler, inputs);
}

// The order is pipeline, images, sets, writes, ready flag, sky binding. The pipeline step comes
// first because the allocation needs the set layout kept in the denoiser.
bool RtDiffuseGI::CreateDenoiser(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared,
                                 const RtGICompositeSwitches& switches) {
    RTGIDenoiser& denoiser = m_effect.denoiser;
    if (!CreateRTGIDenoisePipeline(setup.device, setup.shaderCode("rt_gi_denoise.comp"), denoiser)) {
        return false;
    }
    if (!CreateDenoiseImages(setup.device, setup.renderSize, views, shared, switches)) {
        return false;
    }
    // The three sets in one allocation.
    std::array<VkDescriptorSetLayout, RTGIDenoiser::kPassCount> layouts;
    // Vulkan expects one layout entry per set, even when they are equal, so three passes need the
    // same handle three times.
    layouts.fill(denoiser.setLayout);
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorSetCount = RTGIDenoiser::kPassCount;
    info.pSetLayouts = layouts.data();
    // The descriptor pool is left unset in info, so the allocateSets callback has to supply one.
    // An empty callback counts as a failed allocation.
    if (!setup.allocateSets || setup.allocateSets(info, denoiser.sets.data()) != VK_SUCCESS) {
        // Clears whatever the failed call left in the array, so no later write or bind picks up an
        // invalid set.
        denoiser.sets = {};
        Log(LogLevel::Warning, kLogCategory, "Failed to allocate RT GI denoise descriptor sets");
        return false;
    }
    const VkDevice vkDevice = setup.device.GetDevice();
    WriteDenoiseSets(vkDevice, views);
    // Must come before the binding write below, which reads this flag to choose its source. The
    // earlier write inside CreateDenoiseImages still saw it false on a first creation.
    denoiser.ready = true;
    WriteCompositeBinding(vkDevice, shared, switches);
    Log(LogLevel::Info, kLogCategory, "RT GI denoiser ready ({} a-trous passes)", RTGIDenoiser::kPassCount);
    return true;
}

// Both ping-pong views change here, so the pass sets and the sky binding are rewritten at once. On
// a first creation the pass sets don't exist yet, and CreateDenoiser writes them again after
// allocating them.
bool RtDiffuseGI::CreateDenoiseImages(vulkan::VulkanDevice& device, VkExtent2D renderSize, const RtSceneViews& views,
                                      const RtSharedSets& shared, const RtGICompositeSwitches& switches) {
    // A copy source too, so the result can be read back (captures, tests).
    if (!CreateRTGIDenoiseImageObjects(device, renderSize.width, renderSize.height, m_effect.denoiser,
                                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
        return false;
    }
    const VkDevice vkDevice = device.GetDevice();
    WriteDenoiseSets(vkDevice, views);
    WriteCompositeBinding(vkDevice, shared, switches);
    return true;
}

void RtDiffuseGI::WriteDenoiseSets(VkDevice device, const RtSceneViews& views) {
    const RTGIEffect& gi = m_effect;
    (void)WriteRTGIDenoiseSetObjects(device, gi.denoiser, gi.image.image.view, views.normal, gi.sampler);
}

void RtDiffuseGI::WriteCompositeBinding(VkDevice device, const RtSharedSets& shared,
                                        const RtGICompositeSwitches& switches) {
    RTGIEffect& gi = m_effect;
    // Any of the three may be missing early in start-up. Nothing is changed then, so this has to
    // be called again once the sky set exists.
    if (gi.image.image.view == VK_NULL_HANDLE || gi.sampler == VK_NULL_HANDLE || shared.skySet == VK_NULL_HANDLE) {
        return;
    }
    const RTGIDenoiser& denoiser = gi.denoiser;
    // The filtered image is chosen from four facts together: the denoiser is ready, its switch,
    // whether pingA exists, and whether DDGI is on. With three alternating passes, raw to A, A to
    // B and B to A, the final result lies in pingA.
    const bool denoised =
        ChooseRTGICompositeSource(denoiser.ready, switches.denoiseOn, denoiser.pingA.view != VK_NULL_HANDLE,
                                  switches.ddgiOn) == RTGICompositeSource::Denoised;
    gi.compositeView = denoised ? denoiser.pingA.view : gi.image.image.view;
    // The declared layout has to match the one the image is in when sampled: the ping-pong image
    // stays in GENERAL, while the raw image is returned to SHADER_READ_ONLY_OPTIMAL.
    WriteEffectImage(device, shared.skySet, kSkyGIBinding, gi.compositeView, gi.sampler,
                     denoised ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    *shared.skySetEffectBindings |= 1u << kSkyGIBinding;
}

// Returns without tracing when there is no device, no command buffer or a set is missing. Whether
// the effect is ready and enabled is left to DispatchRTEffect.
void RtDiffuseGI::Trace(const RtTraceFrame& frame, const RtMaterialFrame& material, float maxDistance, bool enabled,
                        bool denoiseOn) {
    if (frame.device == nullptr || frame.commands == VK_NULL_HANDLE) {
        return;
    }
    RTGIEffect& gi = m_effect;
    // Copies the shared per-frame inputs and replaces only what belongs to this effect: its own
    // counter, its ray length and an index of refraction of 0, meaning no refraction.
    RTReflectionPushInputs pushInputs = material.push;
    pushInputs.frameCounter = gi.frameCounter;
    pushInputs.maxDistance = maxDistance;
    pushInputs.refractionIor = 0.0f;
    const RTReflectionPush push = MakeRTReflectionPush(pushInputs);
    const std::array<VkDescriptorSet, 5> sets{gi.set, material.sets[0], material.sets[1], material.sets[2],
                                              material.sets[3]};
    // Binding a null descriptor set is invalid in Vulkan, so one missing set cancels the whole
    // trace for this frame.
    for (const VkDescriptorSet set : sets) {
        if (set == VK_NULL_HANDLE) {
            return;  // not ready: a set it binds is missing
        }
    }
    RTEffectDispatch dispatch;
    dispatch.ready = gi.ready;
    dispatch.enabled = enabled;
    dispatch.tlasAddress = frame.tlasAddress;
    dispatch.instanceCount = frame.instanceCount;
    dispatch.commandBuffer = frame.commands;
    dispatch.pipeline = &gi.pipeline;
    dispatch.layout = gi.pipelineLayout;
    // Refers to the local array, as pushConstants does to push; both live until the dispatch below
    // has returned.
    dispatch.sets = sets;
    dispatch.pushConstants = &push;
    dispatch.pushConstantBytes = sizeof(push);
    dispatch.pushConstantStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    dispatch.outputImage = gi.image.image.image;
    dispatch.normalImage = frame.normalImage;
    dispatch.width = gi.image.size.width;
    dispatch.height = gi.image.size.height;
    // The filter reads the fresh trace while the image is still general.
    dispatch.whileGeneral = [this, denoiseOn](VkCommandBuffer commands) { RecordDenoise(commands, denoiseOn); };
    (void)DispatchRTEffect(*frame.device, dispatch, gi.frameCounter);
}

// Only records the filter. Switching denoiseOn here doesn't change what the scene samples:
// WriteCompositeBinding must run with the same switch, or the scene goes on reading a pingA that
// is no longer updated.
void RtDiffuseGI::RecordDenoise(VkCommandBuffer commands, bool denoiseOn) const {
    const RTGIEffect& gi = m_effect;
    if (!gi.denoiser.ready || !denoiseOn || !gi.denoiser.pipeline) {
        return;
    }
    // The last argument names the stage that wrote the raw image, so the first filter pass can
    // wait for the rays to finish.
    RecordRTGIDenoise(commands, gi.denoiser, gi.image.size.width, gi.image.size.height,
                      VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR);
}

// Leaves sky binding 7 as it is, so a caller that keeps rendering has to rewrite it before the
// scene samples again.
void RtDiffuseGI::DestroyDenoiser(VkDevice device) {
    DestroyRTGIDenoiser(device, m_effect.denoiser);
}

void RtDiffuseGI::Destroy(VkDevice device, std::uint32_t& skySetEffectBindings) {
    DestroyRTGIEffect(device, m_effect);
    // Drops bit 7 only: a mask of 0xE0 becomes 0x60, keeping the reflection and shadow bindings
    // marked.
    skySetEffectBindings &= ~(1u << kSkyGIBinding);
}

// Wipes the accumulated light and the filtered copies together, so neither possible source for the
// scene keeps old light.
void RtDiffuseGI::ClearImages(vulkan::VulkanDevice& device) {
    // Frames in flight may still trace, filter or sample them.
    device.WaitIdle();
    const RTGIEffect& gi = m_effect;
    const VkClearColorValue zero{{0.0f, 0.0f, 0.0f, 0.0f}};
    // Two calls are needed because the images rest in different layouts, the same two that
    // WriteCompositeBinding declares for them.
    ClearRTEffectImages(device, {gi.image.image.image}, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, zero);
    ClearRTEffectImages(device, {gi.denoiser.pingA.image, gi.denoiser.pingB.image}, VK_IMAGE_LAYOUT_GENERAL, zero);
}

}  // namespace kavo::rhi
