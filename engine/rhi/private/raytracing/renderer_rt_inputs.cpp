// The renderer's side of the ray-traced screen effects: what they read from
// its state, gathered in one place so that every effect sees the same.

#include "engine/rhi/private/raytracing/renderer_rt_inputs.h"

#include <glm/matrix.hpp>

#include "engine/rhi/private/ddgi/ddgi_volume.h"
#include "engine/rhi/private/ddgi/renderer_ddgi_inputs.h"
#include "engine/rhi/private/frame/taa_jitter.h"
#include "engine/rhi/private/probes/reflection_probes.h"
#include "engine/rhi/private/raytracing/rt_material_effect_frame.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

bool CreateRTMaterialSets(Renderer& r) {
    if (!r.device) {
        return false;
    }
    return r.rtScene->CreateMaterialSets(r.device->GetDevice(), RtSceneSetAllocatorOf(r));
}

}  // namespace

RtScene::SetAllocator RtSceneSetAllocatorOf(Renderer& r) {
    // The allocator holds the renderer by reference, so it must not outlive it. The caller's info
    // is const and is copied to swap in the main pool, which overrides whatever pool the caller
    // set.
    return [&r](const VkDescriptorSetAllocateInfo& info, VkDescriptorSet* sets) {
        VkDescriptorSetAllocateInfo fromMainPool = info;
        fromMainPool.descriptorPool = r.vk->descriptorPool;
        return static_cast<VkResult>(r.AllocateDescriptorSets(&fromMainPool, sets));
    };
}

RtEffectSetup RtEffectSetupOf(Renderer& r) {
    // The device is dereferenced unchecked, and the shader lookup keeps a reference to the
    // renderer. The extent is the render size at this call, so a setup gathered before a resize
    // holds the old size.
    return RtEffectSetup{*r.device, [&r](std::string_view name) { return r.FindShaderCode(name); }, r.vk->allocateSets,
                         VkExtent2D{r.renderWidth, r.renderHeight}};
}

RtSceneViews RtSceneViewsOf(const Renderer& r) {
    RtSceneViews views;
    views.tlas = r.rtScene->Tlas();
    views.depth = r.vk->depth.view;
    views.normal = r.vk->normal.view;
    views.normalSampler = r.vk->normalSampler;
    views.skyViewLut = r.atmosphere->SkyViewLut().view;
    return views;
}

RtSharedSets RtSharedSetsOf(Renderer& r) {
    RtSharedSets shared;
    shared.environmentSets = r.vk->environmentSets;
    shared.skySet = r.vk->skySet;
    shared.captureSkySet = r.reflectionProbes->CaptureSkySet();
    // A pointer to the renderer's own mask, not a copy, so bits changed through it show up in the
    // renderer.
    shared.skySetEffectBindings = &r.vk->skySetEffectBindings;
    return shared;
}

RtMaterialLayouts RtMaterialLayoutsOf(const Renderer& r) {
    RtMaterialLayouts layouts;
    layouts.chitSet = r.rtScene->ChitSetLayout();
    layouts.materialSet = r.rtScene->MaterialSetLayout();
    // Readiness is judged by the descriptor set, separately from the layout handle passed on the
    // next line.
    layouts.bindlessReady = r.textureTable->BindlessSet() != VK_NULL_HANDLE;
    layouts.bindless = r.textureTable->BindlessSetLayout();
    layouts.skySet = r.vk->skySetLayout;
    return layouts;
}

RtTraceFrame RtTraceFrameOf(const Renderer& r) {
    RtTraceFrame frame;
    frame.device = r.device.get();
    const vulkan::VulkanCommandBuffer* commands = r.FrameCommandBuffer();
    // The handle is taken only when a frame is recording and its command buffer exists; either one
    // missing gives null.
    frame.commands = r.frameSlots.recording && commands ? commands->GetHandle() : VK_NULL_HANDLE;
    frame.tlasAddress = r.rtScene->TlasAddress();
    frame.instanceCount = r.rtScene->InstanceCount();
    frame.normalImage = r.vk->normal.image;
    // The jitter is applied before inverting, so positions rebuilt from the jittered depth buffer
    // land on the surfaces that were drawn.
    frame.invJitteredViewProj = glm::inverse(JitterViewProjection(r.currentViewProj, r.taaJitter));
    frame.cameraPosition = r.lastCameraPosition;
    return frame;
}

RtMaterialFrame RtMaterialFrameOf(const Renderer& r) {
    RtMaterialFrame material;
    // The zeros sit where DispatchRTGI passes its frame counter and maximum ray distance, so this
    // push data carries no single effect's values for them.
    material.push = MakeRTMaterialPushInputs(r, 0, 0.0f);
    // The order matches the layouts CreateRTMaterialPipelineLayout takes after the effect's own
    // set 0: geometry, bindless, material, sky. The modulo keeps the frame index within the
    // per-frame material sets.
    material.sets = {r.rtScene->ChitSet(), r.textureTable->BindlessSet(),
                     r.rtScene->MaterialSet(r.frameIndex % RtScene::kFramesInFlight), r.vk->skySet};
    return material;
}

RtGICompositeSwitches RtGICompositeSwitchesOf(const Renderer& r) {
    return RtGICompositeSwitches{r.settings.rtGiDenoise, r.settings.ddgi};
}

RtReflections::PrepareMaterialInputs PrepareRtMaterialInputs(Renderer& r) {
    return [&r](RtMaterialLayouts& layouts) {
        // The geometry set is written first, and a failure there skips the material sets. The
        // layouts are read only after both steps succeed, because those steps may create them; on
        // false the caller's struct is left unchanged.
        if (!r.WriteRTChitSet() || !CreateRTMaterialSets(r)) {
            return false;
        }
        layouts = RtMaterialLayoutsOf(r);
        return true;
    };
}

void ReleaseRtMaterialInputs(Renderer& r) {
    // The device is dereferenced unchecked, so this has to run while the renderer still owns one.
    r.rtScene->ReleaseSetLayouts(r.device->GetDevice());
}

std::function<void()> RewriteDDGIOnImage(Renderer& r) {
    return [&r] {
        // Device, views and GI inputs are looked up when the callback runs, not when it is made,
        // so the sets are rewritten from the renderer's state at that moment.
        if (r.device) {
            r.ddgi->RewriteDescriptors(r.device->GetDevice(), DiffuseGIForDDGI(r), SceneViewsForDDGI(r),
                                       r.sceneEffects);
        }
    };
}

}  // namespace kavo::rhi
