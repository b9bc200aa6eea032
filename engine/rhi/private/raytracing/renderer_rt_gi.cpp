// Ray-traced diffuse global illumination: one cosine-weighted ray per pixel
// per frame from the visible surface, shaded at the hit by the GI
// closest-hit shader (sun, environment specular and one more bounce through
// the shared closest-hit shader), blended into an RGBA16F image and filtered
// by three a-trous passes into a ping-pong image. The scene reads one of the
// two at sky-set binding 7 while the scene uniforms' rtGI flag is set.
// Without ray tracing the image still exists, cleared to 0, and stays bound,
// so the scene reads no indirect light from it.

#include <array>

#include "engine/core/log.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/private/raytracing/rt_gi_effect.h"
#include "engine/rhi/private/raytracing/rt_material_effect_frame.h"
#include "engine/rhi/private/raytracing/rt_reflection_effect.h"
#include "engine/rhi/private/raytracing/rt_visibility_effect.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

constexpr std::uint32_t kSkyGIBinding = 7;

}  // namespace

bool Renderer::CreateRTGI() {
    if (!device || renderWidth == 0 || renderHeight == 0) {
        return false;
    }
    RTGIEffect& gi = vk->rtGI;
    const VkDevice vkDevice = device->GetDevice();
    if (gi.sampler == VK_NULL_HANDLE) {
        gi.sampler = CreateRTEffectSampler(vkDevice);
    }
    if (gi.sampler == VK_NULL_HANDLE || !CreateRTGIImage()) {
        return false;
    }
    const vulkan::DeviceCaps& caps = device->GetCaps();
    if (!caps.rayTracing) {
        Log(LogLevel::Info, kLogCategory, "RT GI: hardware not available — env-set stub only");
        return false;
    }
    if (vk->depth.view == VK_NULL_HANDLE || vk->normal.view == VK_NULL_HANDLE ||
        vk->skyViewLut.view == VK_NULL_HANDLE) {
        return false;
    }
    if (gi.setLayout == VK_NULL_HANDLE) {
        gi.setLayout = CreateRTReflectionSetLayout(vkDevice);
    }
    if (gi.setLayout == VK_NULL_HANDLE) {
        return false;
    }
    // Reflections made these; without them no hit can be shaded.
    if (vk->rtScene.chitSetLayout == VK_NULL_HANDLE || vk->rtScene.rtMaterialSetLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "RT GI: reflection chit/material sets not ready — skipping");
        return false;
    }
    if (!bindlessRegistry || bindlessRegistry->GetDescriptorSet() == VK_NULL_HANDLE ||
        vk->skySetLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "RT GI: bindless/env not ready — skipping");
        return false;
    }
    if (gi.pipelineLayout == VK_NULL_HANDLE) {
        gi.pipelineLayout = CreateRTMaterialPipelineLayout(vkDevice, gi.setLayout, vk->rtScene.chitSetLayout,
                                                           bindlessRegistry->GetDescriptorSetLayout(),
                                                           vk->rtScene.rtMaterialSetLayout, vk->skySetLayout);
    }
    if (gi.pipelineLayout == VK_NULL_HANDLE) {
        return false;
    }
    // Misses: 0 the GI ray's (sky, w 0), 1 the shadow ray's, 2 the bounce's
    // sky. Hit groups: 0 the GI hit, 1 the bounce's shared hit.
    RTEffectShaders shaders;
    shaders.rayGeneration = FindShaderCode("rt_gi.rgen");
    shaders.misses = {FindShaderCode("rt_gi.rmiss"), FindShaderCode("rt_shadow.rmiss"), FindShaderCode("rt_sky.rmiss")};
    shaders.closestHits = {FindShaderCode("rt_gi.rchit"), FindShaderCode("rt_material.rchit")};
    if (!CreateRTEffectPipeline(*device, shaders, gi.pipelineLayout, RTGIEffect::kMaxRecursionDepth,
                                "Failed to create RT GI pipeline", gi.pipeline)) {
        return false;
    }
    gi.set = AllocateEffectDescriptorSet(*vk, gi.setLayout);
    if (gi.set == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Failed to allocate RT GI descriptor set");
        return false;
    }
    WriteRTGIDescriptors();
    gi.ready = true;
    sceneEffects.rtGiReady = true;
    Log(LogLevel::Info, kLogCategory, "RT GI ready ({}x{} RGBA16F; SBT {} B)", gi.image.size.width,
        gi.image.size.height, RTGIBindingTableBytes(caps));
    if (!CreateRTGIDenoiser()) {
        Log(LogLevel::Warning, kLogCategory, "RT GI denoiser setup failed — sampling raw GI");
    }
    return true;
}

bool Renderer::CreateRTGIImage() {
    if (!device) {
        return false;
    }
    RTGIEffect& gi = vk->rtGI;
    // A copy source too, so the image can be read back (captures, tests).
    if (!CreateRTEffectImage(*device, RTGIEffect::kFormat, renderWidth, renderHeight,
                             VkClearColorValue{{0.0f, 0.0f, 0.0f, 0.0f}}, "RTGI", gi.image,
                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
        return false;
    }
    WriteRTGIDescriptors();
    // The denoiser's first pass reads the new image.
    WriteRTGIDenoiseSets();
    WriteRTGICompositeBinding();
    // The probe volume samples into this image.
    WriteDDGIDescriptors();
    return true;
}

void Renderer::WriteRTGIDescriptors() {
    if (!device) {
        return;
    }
    const RTGIEffect& gi = vk->rtGI;
    RTReflectionInputs inputs;
    inputs.tlas = vk->rtScene.tlas;
    inputs.depthView = vk->depth.view;
    inputs.normalView = vk->normal.view;
    inputs.skyViewLut = vk->skyViewLut.view;
    (void)WriteRTMaterialEffectSet(device->GetDevice(), gi.set, gi.image.image.view, gi.sampler, inputs);
}

bool Renderer::CreateRTGIDenoiser() {
    if (!device) {
        return false;
    }
    RTGIDenoiser& denoiser = vk->rtGI.denoiser;
    if (!CreateRTGIDenoisePipeline(*device, FindShaderCode("rt_gi_denoise.comp"), denoiser)) {
        return false;
    }
    if (!CreateRTGIDenoiseImages()) {
        return false;
    }
    // The three sets in one allocation.
    std::array<VkDescriptorSetLayout, RTGIDenoiser::kPassCount> layouts;
    layouts.fill(denoiser.setLayout);
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = vk->descriptorPool;
    info.descriptorSetCount = RTGIDenoiser::kPassCount;
    info.pSetLayouts = layouts.data();
    if (AllocateDescriptorSets(&info, denoiser.sets.data()) != VK_SUCCESS) {
        denoiser.sets = {};
        Log(LogLevel::Warning, kLogCategory, "Failed to allocate RT GI denoise descriptor sets");
        return false;
    }
    WriteRTGIDenoiseSets();
    denoiser.ready = true;
    WriteRTGICompositeBinding();
    Log(LogLevel::Info, kLogCategory, "RT GI denoiser ready ({} a-trous passes)", RTGIDenoiser::kPassCount);
    return true;
}

bool Renderer::CreateRTGIDenoiseImages() {
    if (!device) {
        return false;
    }
    // A copy source too, so the result can be read back (captures, tests).
    if (!CreateRTGIDenoiseImageObjects(*device, renderWidth, renderHeight, vk->rtGI.denoiser,
                                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
        return false;
    }
    WriteRTGIDenoiseSets();
    WriteRTGICompositeBinding();
    return true;
}

void Renderer::WriteRTGIDenoiseSets() {
    if (!device) {
        return;
    }
    const RTGIEffect& gi = vk->rtGI;
    (void)WriteRTGIDenoiseSetObjects(device->GetDevice(), gi.denoiser, gi.image.image.view, vk->normal.view,
                                     gi.sampler);
}

void Renderer::WriteRTGICompositeBinding() {
    RTGIEffect& gi = vk->rtGI;
    if (!device || gi.image.image.view == VK_NULL_HANDLE || gi.sampler == VK_NULL_HANDLE ||
        vk->skySet == VK_NULL_HANDLE) {
        return;
    }
    const RTGIDenoiser& denoiser = gi.denoiser;
    const bool denoised = ChooseRTGICompositeSource(denoiser.ready, settings.rtGiDenoise,
                                                    denoiser.pingA.view != VK_NULL_HANDLE,
                                                    settings.ddgi) == RTGICompositeSource::Denoised;
    gi.compositeView = denoised ? denoiser.pingA.view : gi.image.image.view;
    WriteEffectImage(device->GetDevice(), vk->skySet, kSkyGIBinding, gi.compositeView, gi.sampler,
                     denoised ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk->skySetEffectBindings |= 1u << kSkyGIBinding;
}

void Renderer::DispatchRTGI() {
    if (!device || !frameRecording || !frameCommandBuffers[frameIndex]) {
        return;
    }
    RTGIEffect& gi = vk->rtGI;
    const RTReflectionPush push =
        MakeRTReflectionPush(MakeRTMaterialPushInputs(*this, gi.frameCounter, settings.rtGiMaxDistance));
    std::array<VkDescriptorSet, 5> sets{};
    if (!CollectRTMaterialSets(*this, gi.set, sets)) {
        return;  // not ready: a set it binds is missing
    }
    RTEffectDispatch dispatch;
    dispatch.ready = gi.ready;
    dispatch.enabled = settings.rtGi;
    dispatch.tlasAddress = vk->rtScene.tlasAddress;
    dispatch.instanceCount = vk->rtScene.instanceCount;
    dispatch.commandBuffer = frameCommandBuffers[frameIndex]->GetHandle();
    dispatch.pipeline = &gi.pipeline;
    dispatch.layout = gi.pipelineLayout;
    dispatch.sets = sets;
    dispatch.pushConstants = &push;
    dispatch.pushConstantBytes = sizeof(push);
    dispatch.pushConstantStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    dispatch.outputImage = gi.image.image.image;
    dispatch.normalImage = vk->normal.image;
    dispatch.width = gi.image.size.width;
    dispatch.height = gi.image.size.height;
    // The filter reads the fresh trace while the image is still general.
    dispatch.whileGeneral = [this](VkCommandBuffer commands) { DispatchRTGIDenoise(commands); };
    (void)DispatchRTEffect(*device, dispatch, gi.frameCounter);
}

void Renderer::DispatchRTGIDenoise(VkCommandBuffer commands) {
    const RTGIEffect& gi = vk->rtGI;
    if (!gi.denoiser.ready || !settings.rtGiDenoise || !gi.denoiser.pipeline) {
        return;
    }
    RecordRTGIDenoise(commands, gi.denoiser, gi.image.size.width, gi.image.size.height,
                      VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR);
}

void Renderer::DestroyRTGIDenoiser() {
    if (device) {
        rhi::DestroyRTGIDenoiser(device->GetDevice(), vk->rtGI.denoiser);
    } else {
        vk->rtGI.denoiser = RTGIDenoiser{};
    }
}

void Renderer::DestroyRTGI() {
    sceneEffects.rtGiReady = false;
    if (!device) {
        return;
    }
    DestroyRTGIEffect(device->GetDevice(), vk->rtGI);
    vk->skySetEffectBindings &= ~(1u << kSkyGIBinding);
}

void Renderer::ClearRTGIImages() {
    if (!device) {
        return;
    }
    // Frames in flight may still trace, filter or sample them.
    device->WaitIdle();
    const RTGIEffect& gi = vk->rtGI;
    const VkClearColorValue zero{{0.0f, 0.0f, 0.0f, 0.0f}};
    ClearRTEffectImages(*device, {gi.image.image.image}, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, zero);
    ClearRTEffectImages(*device, {gi.denoiser.pingA.image, gi.denoiser.pingB.image}, VK_IMAGE_LAYOUT_GENERAL, zero);
}

}  // namespace kavo::rhi
