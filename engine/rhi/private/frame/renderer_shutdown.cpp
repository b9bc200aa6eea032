// Renderer shutdown: releases the GPU objects in a fixed order after the
// device has gone idle. Every release skips an absent handle and clears it.

#include "engine/core/log.h"
#include "engine/rhi/private/composite/composite_pass.h"
#include "engine/rhi/private/fluid/fluid_surface.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/frame/swapchain_capture.h"
#include "engine/rhi/private/meshlets/meshlet_renderer.h"
#include "engine/rhi/private/particles/vfx_sprite_batch.h"
#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/raytracing/renderer_rt_inputs.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_pipelines.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/skinning/gpu_skinning.h"
#include "engine/rhi/private/sky/sky_pass.h"
#include "engine/rhi/private/temporal/motion_vector_pass.h"
#include "engine/rhi/private/terrain/terrain_renderer.h"
#include "engine/rhi/private/text_ui/ui_overlay.h"
#include "engine/rhi/private/virtual_texture/runtime_virtual_texture.h"
#include "engine/rhi/private/vrs/vrs_rate_image.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

void Renderer::Shutdown() {
    // A shut-down renderer takes no more commands, even one that never
    // finished initialising.
    *commandToken = nullptr;
    if (!initialized) {
        return;
    }
    ReleaseGPUObjects();
    initialized = false;
    core::Log(core::LogLevel::Info, vulkan::kLogCategory, "Renderer shut down");
}

void Renderer::ReleaseGPUObjects() {
    if (!device) {
        return;
    }
    device->WaitIdle();
    capture->Destroy(device->GetDevice());
    DestroyDepthTarget();
    DestroyVRSRateImage(*this);
    fluid->Destroy(device.get());
    skinning->Destroy(device->GetDevice());
    rvt->Destroy(device->GetDevice());

    profiler->Destroy(device->GetDevice());
    for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        frameSlots.commandBuffers[slot].reset();
        frameSlots.fences[slot].reset();
    }

    const VkDevice vkDevice = device->GetDevice();
    rtVisibility->DestroyAO(vkDevice, vk->skySetEffectBindings);
    rtReflections->DestroyRefraction(vkDevice);
    sceneEffects.rtRefractionReady = false;
    sceneEffects.rtReflectionsReady = false;
    rtReflections->Destroy(vkDevice, vk->skySetEffectBindings);
    // The shared closest-hit inputs go with the effect that made them.
    ReleaseRtMaterialInputs(*this);
    sceneEffects.rtShadowsReady = false;
    rtVisibility->DestroyShadows(vkDevice, vk->skySetEffectBindings);
    DestroyDDGI();
    // The denoiser reads the GI image: it goes first.
    rtGI->DestroyDenoiser(vkDevice);
    sceneEffects.rtGiReady = false;
    rtGI->Destroy(vkDevice, vk->skySetEffectBindings);
    pathTracer->Destroy(device->GetDevice());
    // A later start-up makes them again when a frame wants them.
    optionalFeatures.Reset();
    // After the ray-traced effects, which read it.
    rtScene->Destroy(device.get());
    DestroyMeshBLAS();
    meshes->DestroySlotBuffers();
    // Per-texture sets go with their descriptor pools, not one by one. A new
    // start-up numbers its textures from 0 again (0 is the white fallback).
    textureTable->Clear();
    DestroyMeshletBuffers();
    meshlets->DestroyPipelines(vkDevice);

    DestroyAtmosphereLUT();
    DestroyReflectionProbes();
    DestroyBRDFLUT();
    DestroySkySetPlaceholders();
    // Their sets go back to the main pool, so before that pool goes.
    DestroyAuroraScreenProbes();
    DestroyAuroraProbeUpsample();
    DestroyBloomPyramid();
    DestroyTAATargets();
    DestroyUpscaleTargets();
    DestroyDescriptorInfrastructure();
    textureTable->SetBindless(nullptr);

    motionVectors->Destroy(device->GetDevice(), vk->frameTargetPool);
    DestroyNormalGBuffer();
    DestroyHDRTarget();
    vk->environmentSets = {};
    DestroyEnvironmentPlaceholders(device->GetDevice(), vk->environmentPlaceholders);
    if (vk->frameTargetPool != VK_NULL_HANDLE) {
        vkDestroyDescriptorPool(device->GetDevice(), vk->frameTargetPool, nullptr);
        vk->frameTargetPool = VK_NULL_HANDLE;
    }

    composite->Destroy();

    DestroyShadowMaps();
    DestroyVSMAtlas();
    DestroyAuroraSDFs();
    DestroySurfaceCache();
    shadows->DestroyPipelines();
    sceneEffects.shadowPipelineReady = false;
    sky->Destroy();
    terrain->Destroy();
    vfxSprites->Destroy();
    DestroyGPUParticles();

    ui->Destroy(device.get());

    meshlets->DestroyCubeDemo();
    meshes->DestroyMegabuffers();
    scenePipelines->Destroy();

    swapchain.reset();
}

}  // namespace kavo::rhi
