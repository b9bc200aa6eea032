// Ray-traced sun shadows: one ray per pixel per frame towards the sun,
// blended into an R8 visibility image that the scene shader reads at
// sky-set binding 6 in place of the cascades while the effect is ready and
// r.rt.shadows is on. Without ray tracing the image still exists, cleared
// to 1 (lit), and the scene keeps the cascades.

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/taa_jitter.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/private/raytracing/rt_visibility_effect.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

constexpr std::uint32_t kSkyShadowBinding = 6;

struct RTShadowPush {
    glm::mat4 invViewProj;
    glm::vec4 cameraPos;     // w: the shadow frame counter
    glm::vec4 params;        // x ray length, y blend weight
    glm::vec4 sunDirection;  // towards the sun, unit length
};
static_assert(sizeof(RTShadowPush) == 112);

}  // namespace

bool Renderer::CreateRTShadows() {
    if (!device || renderWidth == 0 || renderHeight == 0) {
        return false;
    }
    RTVisibilityEffect& shadows = vk->rtShadows;
    const VkDevice vkDevice = device->GetDevice();
    if (shadows.sampler == VK_NULL_HANDLE) {
        shadows.sampler = CreateRTEffectSampler(vkDevice);
    }
    if (shadows.sampler == VK_NULL_HANDLE || !CreateRTShadowImage()) {
        return false;
    }
    const vulkan::DeviceCaps& caps = device->GetCaps();
    if (!caps.rayTracing) {
        Log(LogLevel::Info, kLogCategory, "RT shadows: hardware not available — env-set stub only");
        return false;
    }
    if (vk->depth.view == VK_NULL_HANDLE || vk->normal.view == VK_NULL_HANDLE) {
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
    shaders.rayGeneration = FindShaderCode("rt_shadows.rgen");
    shaders.misses = {FindShaderCode("rt_shadow.rmiss")};
    shaders.closestHits = {FindShaderCode("rt_occluder.rchit")};
    if (!CreateRTEffectPipeline(*device, shaders, shadows.pipelineLayout, 1, "Failed to create RT shadow pipeline",
                                shadows.pipeline)) {
        return false;
    }
    shadows.set = AllocateEffectDescriptorSet(*vk, shadows.setLayout);
    if (shadows.set == VK_NULL_HANDLE) {
        return false;
    }
    WriteRTShadowDescriptors();
    shadows.ready = true;
    sceneEffects.rtShadowsReady = true;
    Log(LogLevel::Info, kLogCategory, "RT shadows ready ({}x{} R8_UNORM; SBT {} B)", shadows.image.size.width,
        shadows.image.size.height, RTVisibilityBindingTableBytes(caps));
    return true;
}

bool Renderer::CreateRTShadowImage() {
    if (!device) {
        return false;
    }
    RTVisibilityEffect& shadows = vk->rtShadows;
    // A copy source too, so the image can be read back (captures, tests).
    if (!CreateRTEffectImage(*device, RTVisibilityEffect::kFormat, renderWidth, renderHeight,
                             VkClearColorValue{{1.0f, 0.0f, 0.0f, 0.0f}}, "RTShadows", shadows.image,
                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
        return false;
    }
    WriteRTShadowDescriptors();
    if (vk->skySet != VK_NULL_HANDLE && shadows.image.image.view != VK_NULL_HANDLE &&
        shadows.sampler != VK_NULL_HANDLE) {
        WriteEffectImage(device->GetDevice(), vk->skySet, kSkyShadowBinding, shadows.image.image.view,
                         shadows.sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        vk->skySetEffectBindings |= 1u << kSkyShadowBinding;
    }
    return true;
}

void Renderer::WriteRTShadowDescriptors() {
    if (!device) {
        return;
    }
    RTVisibilityInputs inputs;
    inputs.tlas = vk->rtScene.tlas;
    inputs.depthView = vk->depth.view;
    inputs.depthSampler = vk->rtShadows.sampler;
    inputs.normalView = vk->normal.view;
    inputs.normalSampler = vk->rtShadows.sampler;
    (void)WriteRTVisibilitySet(device->GetDevice(), vk->rtShadows, inputs);
}

void Renderer::DispatchRTShadows() {
    const RTVisibilityEffect& shadows = vk->rtShadows;
    if (!device || !frameRecording || !frameCommandBuffers[frameIndex]) {
        return;
    }
    // A zero direction has no sun to trace towards: straight up stands in
    // for it rather than a NaN ray.
    const float length = glm::length(sunDirection);
    const glm::vec3 towardsSun = length > 1e-6f ? sunDirection / length : glm::vec3(0.0f, 1.0f, 0.0f);
    RTShadowPush push{};
    // The depth buffer was drawn with this frame's TAA jitter: positions
    // rebuilt from it with the unjittered matrix land up to half a pixel off
    // the surface, under it on faces seen at an angle, and their rays hit it.
    push.invViewProj = glm::inverse(JitterViewProjection(currentViewProj, taaJitter));
    push.cameraPos = glm::vec4(lastCameraPosition, static_cast<float>(shadows.frameCounter));
    push.params = glm::vec4(settings.rtShadowsMaxDistance, RTVisibilityEffect::kBlendWeight, 0.0f, 0.0f);
    push.sunDirection = glm::vec4(towardsSun, 0.0f);
    RTEffectDispatch dispatch;
    dispatch.ready = shadows.ready;
    dispatch.enabled = settings.rtShadows;
    dispatch.tlasAddress = vk->rtScene.tlasAddress;
    dispatch.instanceCount = vk->rtScene.instanceCount;
    dispatch.commandBuffer = frameCommandBuffers[frameIndex]->GetHandle();
    dispatch.pipeline = &shadows.pipeline;
    dispatch.layout = shadows.pipelineLayout;
    dispatch.sets = std::span<const VkDescriptorSet>(&shadows.set, 1);
    dispatch.pushConstants = &push;
    dispatch.pushConstantBytes = sizeof(push);
    dispatch.pushConstantStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    dispatch.outputImage = shadows.image.image.image;
    dispatch.normalImage = vk->normal.image;
    dispatch.width = shadows.image.size.width;
    dispatch.height = shadows.image.size.height;
    (void)DispatchRTEffect(*device, dispatch, vk->rtShadows.frameCounter);
}

void Renderer::DestroyRTShadows() {
    sceneEffects.rtShadowsReady = false;
    if (!device) {
        return;
    }
    DestroyRTVisibilityEffect(device->GetDevice(), vk->rtShadows);
    vk->skySetEffectBindings &= ~(1u << kSkyShadowBinding);
}

void Renderer::ClearRTVisibilityImages() {
    if (!device) {
        return;
    }
    // Frames in flight may still trace or sample them.
    device->WaitIdle();
    ClearRTVisibilityImagesToOne(*device, {vk->rtAO.image.image.image, vk->rtShadows.image.image.image});
}

}  // namespace kavo::rhi
