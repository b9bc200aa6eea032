// Ray-traced ambient occlusion and sun shadows. AO: one cosine-weighted
// occlusion ray per pixel per frame, blended into an R8 image that the
// composite (environment binding 11) and the scene shader (sky-set binding 4)
// read. Shadows: one ray per pixel per frame towards the sun, blended into an
// R8 visibility image that the scene shader reads at sky-set binding 6 in
// place of the cascades while the effect is ready and r.rt.shadows is on.
// Without ray tracing the images still exist, cleared to 1, so those bindings
// stay valid (and the scene keeps the cascades).

#include "engine/rhi/private/raytracing/rt_visibility.h"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "engine/core/log.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/private/raytracing/shader_binding_table_layout.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

constexpr std::uint32_t kEnvironmentAOBinding = 11;
// The two sky-set numbers also serve as bit positions in the caller's skySetEffectBindings mask:
// binding 4 is bit value 16 and binding 6 is 64, so each effect can set and clear its own bit
// without touching the other's.
constexpr std::uint32_t kSkyAOBinding = 4;
constexpr std::uint32_t kSkyShadowBinding = 6;

// Full vec4s keep the C++ layout in step with shader alignment rules, where a vec3 would also
// start on 16 bytes: the matrix fills bytes 0 to 63, cameraPos starts at 64 and params at 80.
struct RTAOPush {
    glm::mat4 invViewProj;
    glm::vec4 cameraPos;  // w: the AO frame counter
    glm::vec4 params;     // x ray length, y blend weight
};
// The same sizeof sets the push range of the pipeline layout in CreateAO and the byte count in
// TraceAO, so a new field changes both together, but the ray generation shader has to be changed
// by hand.
static_assert(sizeof(RTAOPush) == 96);

// The first 96 bytes match RTAOPush field for field; sunDirection follows at offset 96. The total
// of 112 stays below the 128 bytes of push constants that Vulkan guarantees on a device.
struct RTShadowPush {
    glm::mat4 invViewProj;
    glm::vec4 cameraPos;     // w: the shadow frame counter
    glm::vec4 params;        // x ray length, y blend weight
    glm::vec4 sunDirection;  // towards the sun, unit length
};
static_assert(sizeof(RTShadowPush) == 112);

/// The trace both effects record: their own pipeline, set and image.
void TraceVisibility(const RtTraceFrame& frame, RTVisibilityEffect& effect, bool enabled, const void* push,
                     std::uint32_t pushBytes) {
    RTEffectDispatch dispatch;
    // An effect whose creation stopped early still reaches this point with ready false; the flag
    // is passed on with the scene's address and instance count so that the dispatch can decide
    // whether to trace.
    dispatch.ready = effect.ready;
    dispatch.enabled = enabled;
    dispatch.tlasAddress = frame.tlasAddress;
    dispatch.instanceCount = frame.instanceCount;
    dispatch.commandBuffer = frame.commands;
    dispatch.pipeline = &effect.pipeline;
    dispatch.layout = effect.pipelineLayout;
    // The span views effect.set in place and push points to a local of the calling Trace method,
    // so both are valid for this call but must not be kept after it.
    dispatch.sets = std::span<const VkDescriptorSet>(&effect.set, 1);
    dispatch.pushConstants = push;
    dispatch.pushConstantBytes = pushBytes;
    dispatch.pushConstantStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    dispatch.outputImage = effect.image.image.image;
    dispatch.normalImage = frame.normalImage;
    // The ray grid takes its size from the image itself rather than from the frame, which keeps it
    // at one ray per stored pixel.
    dispatch.width = effect.image.size.width;
    dispatch.height = effect.image.size.height;
    (void)DispatchRTEffect(*frame.device, dispatch, effect.frameCounter);
}

}  // namespace

// Makes the part that readers of the AO need even without ray tracing: the sampler and the cleared
// image with its bindings. A zero width or height returns false before anything is made.
bool RtVisibility::CreateAOStandIn(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared) {
    if (setup.renderSize.width == 0 || setup.renderSize.height == 0) {
        return false;
    }
    // A sampler from an earlier call is kept, so calling again for a new size does not create a
    // second one.
    if (m_ao.sampler == VK_NULL_HANDLE) {
        m_ao.sampler = CreateRTEffectSampler(setup.device.GetDevice());
    }
    return CreateAOImage(setup.device, setup.renderSize, views, shared);
}

bool RtVisibility::CreateAO(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared) {
    if (!CreateAOStandIn(setup, views, shared)) {
        return false;
    }
    RTVisibilityEffect& ao = m_ao;
    const VkDevice vkDevice = setup.device.GetDevice();
    const vulkan::DeviceCaps& caps = setup.device.GetCaps();
    if (!caps.rayTracing) {
        Log(LogLevel::Info, kLogCategory, "RT AO: hardware not available — composite binding stub only");
        return false;
    }
    if (views.depth == VK_NULL_HANDLE) {
        return false;
    }
    ao.setLayout = CreateRTVisibilitySetLayout(vkDevice);
    // A null set layout carries through as a null pipeline layout, so the one check below covers
    // the failure of either.
    ao.pipelineLayout = ao.setLayout != VK_NULL_HANDLE
                            ? CreateRTVisibilityPipelineLayout(vkDevice, ao.setLayout, sizeof(RTAOPush))
                            : VK_NULL_HANDLE;
    if (ao.pipelineLayout == VK_NULL_HANDLE) {
        return false;
    }
    RTEffectShaders shaders;
    shaders.rayGeneration = setup.shaderCode("rt_ao.rgen");
    // The miss and closest-hit shaders are the same ones CreateShadows uses; the two pipelines
    // differ in their ray generation shader and push size, so an edit to the shared shaders
    // changes both effects.
    shaders.misses = {setup.shaderCode("rt_shadow.rmiss")};
    shaders.closestHits = {setup.shaderCode("rt_occluder.rchit")};
    if (!CreateRTEffectPipeline(setup.device, shaders, ao.pipelineLayout, 1, "Failed to create RT AO pipeline",
                                ao.pipeline)) {
        return false;
    }
    ao.set = AllocateRtEffectSet(setup, ao.setLayout);
    if (ao.set == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Failed to allocate RT AO descriptor set");
        return false;
    }
    // CreateAOImage already made this call, but on first creation that was before the set was
    // allocated. It has to run again here, before ready lets a trace use the set.
    WriteAODescriptors(vkDevice, views);
    ao.ready = true;
    Log(LogLevel::Info, kLogCategory, "RT AO ready ({}x{} R8_UNORM; SBT {} B; handleSize {}, baseAlign {})",
        ao.image.size.width, ao.image.size.height, RTVisibilityBindingTableBytes(caps), caps.shaderGroupHandleSize,
        caps.shaderGroupBaseAlignment);
    return true;
}

// Makes the image, points the effect's own set at it, then the sets of the passes that read it.
// Those sets hold the image view, so a new image needs all of these writes again.
bool RtVisibility::CreateAOImage(vulkan::VulkanDevice& device, VkExtent2D renderSize, const RtSceneViews& views,
                                 const RtSharedSets& shared) {
    RTVisibilityEffect& ao = m_ao;
    // A copy source too, so the image can be read back (captures, tests).
    if (!CreateRTEffectImage(device, RTVisibilityEffect::kFormat, renderSize.width, renderSize.height,
                             VkClearColorValue{{1.0f, 0.0f, 0.0f, 0.0f}}, "RTAO", ao.image,
                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
        return false;
    }
    const VkDevice vkDevice = device.GetDevice();
    WriteAODescriptors(vkDevice, views);
    const VkImageView view = ao.image.image.view;
    // Without a view or sampler there is nothing valid to bind: the readers' sets and the binding
    // mask stay as they were, and the call still counts as a success.
    if (view == VK_NULL_HANDLE || ao.sampler == VK_NULL_HANDLE) {
        return true;
    }
    constexpr VkImageLayout kRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    for (const VkDescriptorSet set : shared.environmentSets) {
        WriteEffectImage(vkDevice, set, kEnvironmentAOBinding, view, ao.sampler, kRead);
    }
    if (shared.skySet != VK_NULL_HANDLE) {
        // The mask bit is set together with the write, so it records that the effect's image
        // occupies the binding. With only the shadow bit set, 64 becomes 80 here.
        WriteEffectImage(vkDevice, shared.skySet, kSkyAOBinding, view, ao.sampler, kRead);
        *shared.skySetEffectBindings |= 1u << kSkyAOBinding;
    }
    // The capture sky set receives the AO view as well, but has no bit in the mask, which tracks
    // the main sky set.
    WriteEffectImage(vkDevice, shared.captureSkySet, kSkyAOBinding, view, ao.sampler, kRead);
    return true;
}

void RtVisibility::WriteAODescriptors(VkDevice device, const RtSceneViews& views) {
    // The AO sampler reads depth; the normals keep their own sampler.
    RTVisibilityInputs inputs;
    inputs.tlas = views.tlas;
    inputs.depthView = views.depth;
    inputs.depthSampler = m_ao.sampler;
    inputs.normalView = views.normal;
    inputs.normalSampler = views.normalSampler;
    (void)WriteRTVisibilitySet(device, m_ao, inputs);
}

void RtVisibility::TraceAO(const RtTraceFrame& frame, float radius, bool enabled) {
    if (frame.device == nullptr || frame.commands == VK_NULL_HANDLE) {
        return;
    }
    RTAOPush push{};
    push.invViewProj = frame.invJitteredViewProj;
    // The counter is read before the dispatch receives it, so the shader sees the value the frame
    // started with: 0 on the first trace after RestartAccumulation.
    push.cameraPos = glm::vec4(frame.cameraPosition, static_cast<float>(m_ao.frameCounter));
    push.params = glm::vec4(radius, RTVisibilityEffect::kBlendWeight, 0.0f, 0.0f);
    TraceVisibility(frame, m_ao, enabled, &push, sizeof(push));
}

void RtVisibility::DestroyAO(VkDevice device, std::uint32_t& skySetEffectBindings) {
    DestroyRTVisibilityEffect(device, m_ao);
    // Clears bit 4 alone: a mask of 80, with AO and shadows both bound, becomes 64 and the shadow
    // binding stays recorded.
    skySetEffectBindings &= ~(1u << kSkyAOBinding);
}

bool RtVisibility::CreateShadowStandIn(const RtEffectSetup& setup, const RtSceneViews& views,
                                       const RtSharedSets& shared) {
    if (setup.renderSize.width == 0 || setup.renderSize.height == 0) {
        return false;
    }
    if (m_shadows.sampler == VK_NULL_HANDLE) {
        m_shadows.sampler = CreateRTEffectSampler(setup.device.GetDevice());
    }
    return m_shadows.sampler != VK_NULL_HANDLE && CreateShadowImage(setup.device, setup.renderSize, views, shared);
}

bool RtVisibility::CreateShadows(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared) {
    if (!CreateShadowStandIn(setup, views, shared)) {
        return false;
    }
    RTVisibilityEffect& shadows = m_shadows;
    const VkDevice vkDevice = setup.device.GetDevice();
    const vulkan::DeviceCaps& caps = setup.device.GetCaps();
    if (!caps.rayTracing) {
        Log(LogLevel::Info, kLogCategory, "RT shadows: hardware not available — env-set stub only");
        return false;
    }
    // Shadows require the normals as well as the depth; CreateAO checks the depth alone.
    if (views.depth == VK_NULL_HANDLE || views.normal == VK_NULL_HANDLE) {
        return false;
    }
    shadows.setLayout = CreateRTVisibilitySetLayout(vkDevice);
    shadows.pipelineLayout = shadows.setLayout != VK_NULL_HANDLE
                                 ? CreateRTVisibilityPipelineLayout(vkDevice, shadows.setLayout, sizeof(RTShadowPush))
                                 : VK_NULL_HANDLE;
    if (shadows.pipelineLayout == VK_NULL_HANDLE) {
        return false;
    }
    RTEffectShaders shaders;
    shaders.rayGeneration = setup.shaderCode("rt_shadows.rgen");
    shaders.misses = {setup.shaderCode("rt_shadow.rmiss")};
    shaders.closestHits = {setup.shaderCode("rt_occluder.rchit")};
    if (!CreateRTEffectPipeline(setup.device, shaders, shadows.pipelineLayout, 1, "Failed to create RT shadow pipeline",
                                shadows.pipeline)) {
        return false;
    }
    shadows.set = AllocateRtEffectSet(setup, shadows.setLayout);
    if (shadows.set == VK_NULL_HANDLE) {
        return false;
    }
    // Repeats the write from CreateShadowImage, which on first creation ran before this set was
    // allocated.
    WriteShadowDescriptors(vkDevice, views);
    shadows.ready = true;
    Log(LogLevel::Info, kLogCategory, "RT shadows ready ({}x{} R8_UNORM; SBT {} B)", shadows.image.size.width,
        shadows.image.size.height, RTVisibilityBindingTableBytes(caps));
    return true;
}

bool RtVisibility::CreateShadowImage(vulkan::VulkanDevice& device, VkExtent2D renderSize, const RtSceneViews& views,
                                     const RtSharedSets& shared) {
    RTVisibilityEffect& shadows = m_shadows;
    // A copy source too, so the image can be read back (captures, tests).
    if (!CreateRTEffectImage(device, RTVisibilityEffect::kFormat, renderSize.width, renderSize.height,
                             VkClearColorValue{{1.0f, 0.0f, 0.0f, 0.0f}}, "RTShadows", shadows.image,
                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
        return false;
    }
    WriteShadowDescriptors(device.GetDevice(), views);
    // The shadow view goes to the main sky set alone, not to the environment or capture sets that
    // also take the AO. When the write is skipped the mask bit stays unset, and the method still
    // returns true.
    if (shared.skySet != VK_NULL_HANDLE && shadows.image.image.view != VK_NULL_HANDLE &&
        shadows.sampler != VK_NULL_HANDLE) {
        WriteEffectImage(device.GetDevice(), shared.skySet, kSkyShadowBinding, shadows.image.image.view,
                         shadows.sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        *shared.skySetEffectBindings |= 1u << kSkyShadowBinding;
    }
    return true;
}

void RtVisibility::WriteShadowDescriptors(VkDevice device, const RtSceneViews& views) {
    RTVisibilityInputs inputs;
    inputs.tlas = views.tlas;
    inputs.depthView = views.depth;
    inputs.depthSampler = m_shadows.sampler;
    inputs.normalView = views.normal;
    // Depth and normals share the shadow sampler here, while the AO set reads its normals through
    // the sampler supplied with the views.
    inputs.normalSampler = m_shadows.sampler;
    (void)WriteRTVisibilitySet(device, m_shadows, inputs);
}

void RtVisibility::TraceShadows(const RtTraceFrame& frame, const glm::vec3& sunDirection, float maxDistance,
                                bool enabled) {
    if (frame.device == nullptr || frame.commands == VK_NULL_HANDLE) {
        return;
    }
    // A zero direction has no sun to trace towards: straight up stands in
    // for it rather than a NaN ray.
    const float length = glm::length(sunDirection);
    // The division gives the shader a unit vector: (0, 3, 4) has length 5 and becomes (0, 0.6,
    // 0.8). The threshold also catches nearly zero vectors, and a NaN length fails the comparison,
    // so it too ends up as straight up.
    const glm::vec3 towardsSun = length > 1e-6f ? sunDirection / length : glm::vec3(0.0f, 1.0f, 0.0f);
    RTShadowPush push{};
    push.invViewProj = frame.invJitteredViewProj;
    push.cameraPos = glm::vec4(frame.cameraPosition, static_cast<float>(m_shadows.frameCounter));
    // The ray length sits in x and the blend weight in y, as in the AO push; both effects use the
    // same kBlendWeight.
    push.params = glm::vec4(maxDistance, RTVisibilityEffect::kBlendWeight, 0.0f, 0.0f);
    push.sunDirection = glm::vec4(towardsSun, 0.0f);
    TraceVisibility(frame, m_shadows, enabled, &push, sizeof(push));
}

void RtVisibility::DestroyShadows(VkDevice device, std::uint32_t& skySetEffectBindings) {
    DestroyRTVisibilityEffect(device, m_shadows);
    skySetEffectBindings &= ~(1u << kSkyShadowBinding);
}

// Resets the pixels of both images but not the frame counters; those go back to 0 through
// RestartAccumulation.
void RtVisibility::ClearImages(vulkan::VulkanDevice& device) {
    // Frames in flight may still trace or sample them.
    device.WaitIdle();
    ClearRTVisibilityImagesToOne(device, {m_ao.image.image.image, m_shadows.image.image.image});
}

// Touches the counters alone and needs no device: the next traces push 0 as their frame number,
// while the images keep their contents until they are cleared or blended over.
void RtVisibility::RestartAccumulation() {
    m_ao.frameCounter = 0;
    m_shadows.frameCounter = 0;
}

}  // namespace kavo::rhi
