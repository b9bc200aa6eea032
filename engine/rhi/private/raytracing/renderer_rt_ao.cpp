// Ray-traced ambient occlusion: one cosine-weighted occlusion ray per pixel
// per frame, blended into an R8 image that the composite (environment
// binding 11) and the scene shader (sky-set binding 4) read. Without ray
// tracing the image still exists, cleared to 1, so those bindings stay valid.

#include <glm/matrix.hpp>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/taa_jitter.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/private/raytracing/rt_visibility_effect.h"
#include "engine/rhi/private/raytracing/shader_binding_table_layout.h"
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

constexpr std::uint32_t kEnvironmentAOBinding = 11;
constexpr std::uint32_t kSkyAOBinding = 4;

struct RTAOPush {
    glm::mat4 invViewProj;
    glm::vec4 cameraPos;  // w: the AO frame counter
    glm::vec4 params;     // x ray length, y blend weight
};
static_assert(sizeof(RTAOPush) == 96);

}  // namespace

bool Renderer::CreateRTAO() {
    if (!device || renderWidth == 0 || renderHeight == 0) {
        return false;
    }
    RTVisibilityEffect& ao = vk->rtAO;
    const VkDevice vkDevice = device->GetDevice();
    if (ao.sampler == VK_NULL_HANDLE) {
        ao.sampler = CreateRTEffectSampler(vkDevice);
    }
    if (!CreateRTAOImage()) {
        return false;
    }
    const vulkan::DeviceCaps& caps = device->GetCaps();
    if (!caps.rayTracing) {
        Log(LogLevel::Info, kLogCategory, "RT AO: hardware not available — composite binding stub only");
        return false;
    }
    if (vk->depth.view == VK_NULL_HANDLE) {
        return false;
    }
    ao.setLayout = CreateRTVisibilitySetLayout(vkDevice);
    ao.pipelineLayout = ao.setLayout != VK_NULL_HANDLE
                            ? CreateRTVisibilityPipelineLayout(vkDevice, ao.setLayout, sizeof(RTAOPush))
                            : VK_NULL_HANDLE;
    if (ao.pipelineLayout == VK_NULL_HANDLE) {
        return false;
    }
    RTEffectShaders shaders;
    shaders.rayGeneration = FindShaderCode("rt_ao.rgen");
    shaders.misses = {FindShaderCode("rt_shadow.rmiss")};
    shaders.closestHits = {FindShaderCode("rt_occluder.rchit")};
    if (!CreateRTEffectPipeline(*device, shaders, ao.pipelineLayout, 1, "Failed to create RT AO pipeline",
                                ao.pipeline)) {
        return false;
    }
    ao.set = AllocateEffectDescriptorSet(*vk, ao.setLayout);
    if (ao.set == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Failed to allocate RT AO descriptor set");
        return false;
    }
    WriteRTAODescriptors();
    ao.ready = true;
    Log(LogLevel::Info, kLogCategory, "RT AO ready ({}x{} R8_UNORM; SBT {} B; handleSize {}, baseAlign {})",
        ao.image.size.width, ao.image.size.height, RTVisibilityBindingTableBytes(caps), caps.shaderGroupHandleSize,
        caps.shaderGroupBaseAlignment);
    return true;
}

bool Renderer::CreateRTAOImage() {
    if (!device) {
        return false;
    }
    RTVisibilityEffect& ao = vk->rtAO;
    // A copy source too, so the image can be read back (captures, tests).
    if (!CreateRTEffectImage(*device, RTVisibilityEffect::kFormat, renderWidth, renderHeight,
                             VkClearColorValue{{1.0f, 0.0f, 0.0f, 0.0f}}, "RTAO", ao.image,
                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
        return false;
    }
    WriteRTAODescriptors();
    const VkImageView view = ao.image.image.view;
    if (view == VK_NULL_HANDLE || ao.sampler == VK_NULL_HANDLE) {
        return true;
    }
    const VkDevice vkDevice = device->GetDevice();
    constexpr VkImageLayout kRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    for (const VkDescriptorSet set : vk->environmentSets) {
        WriteEffectImage(vkDevice, set, kEnvironmentAOBinding, view, ao.sampler, kRead);
    }
    if (vk->skySet != VK_NULL_HANDLE) {
        WriteEffectImage(vkDevice, vk->skySet, kSkyAOBinding, view, ao.sampler, kRead);
        vk->skySetEffectBindings |= 1u << kSkyAOBinding;
    }
    WriteEffectImage(vkDevice, vk->probes.captureSkySet, kSkyAOBinding, view, ao.sampler, kRead);
    return true;
}

void Renderer::WriteRTAODescriptors() {
    if (!device) {
        return;
    }
    // The AO sampler reads depth; the normals keep their own sampler.
    RTVisibilityInputs inputs;
    inputs.tlas = vk->rtScene.tlas;
    inputs.depthView = vk->depth.view;
    inputs.depthSampler = vk->rtAO.sampler;
    inputs.normalView = vk->normal.view;
    inputs.normalSampler = vk->normalSampler;
    (void)WriteRTVisibilitySet(device->GetDevice(), vk->rtAO, inputs);
}

void Renderer::DispatchRTAO() {
    const RTVisibilityEffect& ao = vk->rtAO;
    if (!device || !frameRecording || !frameCommandBuffers[frameIndex]) {
        return;
    }
    RTAOPush push{};
    // The depth buffer was drawn with this frame's TAA jitter: positions
    // rebuilt from it with the unjittered matrix land up to half a pixel off
    // the surface, under it on faces seen at an angle, and their rays hit it.
    push.invViewProj = glm::inverse(JitterViewProjection(currentViewProj, taaJitter));
    push.cameraPos = glm::vec4(lastCameraPosition, static_cast<float>(ao.frameCounter));
    push.params = glm::vec4(settings.rtAoRadius, RTVisibilityEffect::kBlendWeight, 0.0f, 0.0f);
    RTEffectDispatch dispatch;
    dispatch.ready = ao.ready;
    dispatch.enabled = settings.rtAo;
    dispatch.tlasAddress = vk->rtScene.tlasAddress;
    dispatch.instanceCount = vk->rtScene.instanceCount;
    dispatch.commandBuffer = frameCommandBuffers[frameIndex]->GetHandle();
    dispatch.pipeline = &ao.pipeline;
    dispatch.layout = ao.pipelineLayout;
    dispatch.sets = std::span<const VkDescriptorSet>(&ao.set, 1);
    dispatch.pushConstants = &push;
    dispatch.pushConstantBytes = sizeof(push);
    dispatch.pushConstantStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    dispatch.outputImage = ao.image.image.image;
    dispatch.normalImage = vk->normal.image;
    dispatch.width = ao.image.size.width;
    dispatch.height = ao.image.size.height;
    (void)DispatchRTEffect(*device, dispatch, vk->rtAO.frameCounter);
}

void Renderer::DestroyRTAO() {
    if (!device) {
        return;
    }
    DestroyRTVisibilityEffect(device->GetDevice(), vk->rtAO);
    vk->skySetEffectBindings &= ~(1u << kSkyAOBinding);
}

}  // namespace kavo::rhi
