// The renderer's side of the ray-traced screen effects: what they read from
// its state, gathered in one place so that every effect sees the same.

#include "engine/rhi/private/raytracing/renderer_rt_inputs.h"

#include <glm/matrix.hpp>

#include "engine/rhi/private/frame/taa_jitter.h"
#include "engine/rhi/private/probes/reflection_probes.h"
#include "engine/rhi/private/raytracing/rt_material_effect_frame.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/vulkan/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

bool CreateRTMaterialSets(Renderer& r) {
    if (!r.device) {
        return false;
    }
    RTSceneState& rt = r.vk->rtScene;
    const VkDevice vkDevice = r.device->GetDevice();
    if (rt.rtMaterialSetLayout == VK_NULL_HANDLE) {
        rt.rtMaterialSetLayout = CreateRTMaterialSetLayout(vkDevice);
        if (rt.rtMaterialSetLayout == VK_NULL_HANDLE) {
            return false;
        }
    }
    for (std::uint32_t i = 0; i < RTSceneState::kFramesInFlight; ++i) {
        if (rt.rtMaterialSets[i] != VK_NULL_HANDLE || !rt.materialBuffers[i]) {
            continue;
        }
        VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        info.descriptorPool = r.vk->descriptorPool;
        info.descriptorSetCount = 1;
        info.pSetLayouts = &rt.rtMaterialSetLayout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (r.AllocateDescriptorSets(&info, &set) != VK_SUCCESS) {
            return false;
        }
        const VkDescriptorBufferInfo whole{rt.materialBuffers[i]->GetHandle(), 0, VK_WHOLE_SIZE};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set;
        write.dstBinding = 0;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        write.pBufferInfo = &whole;
        vkUpdateDescriptorSets(vkDevice, 1, &write, 0, nullptr);
        rt.rtMaterialSets[i] = set;
    }
    return true;
}

}  // namespace

RtEffectSetup RtEffectSetupOf(Renderer& r) {
    return RtEffectSetup{*r.device, [&r](std::string_view name) { return r.FindShaderCode(name); }, r.vk->allocateSets,
                         VkExtent2D{r.renderWidth, r.renderHeight}};
}

RtSceneViews RtSceneViewsOf(const Renderer& r) {
    RtSceneViews views;
    views.tlas = r.vk->rtScene.tlas;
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
    shared.skySetEffectBindings = &r.vk->skySetEffectBindings;
    return shared;
}

RtMaterialLayouts RtMaterialLayoutsOf(const Renderer& r) {
    RtMaterialLayouts layouts;
    layouts.chitSet = r.vk->rtScene.chitSetLayout;
    layouts.materialSet = r.vk->rtScene.rtMaterialSetLayout;
    layouts.bindlessReady = r.bindlessRegistry && r.bindlessRegistry->GetDescriptorSet() != VK_NULL_HANDLE;
    layouts.bindless = r.bindlessRegistry ? r.bindlessRegistry->GetDescriptorSetLayout() : VK_NULL_HANDLE;
    layouts.skySet = r.vk->skySetLayout;
    return layouts;
}

RtTraceFrame RtTraceFrameOf(const Renderer& r) {
    RtTraceFrame frame;
    frame.device = r.device.get();
    const auto& commands = r.frameCommandBuffers[r.frameIndex];
    frame.commands = r.frameRecording && commands ? commands->GetHandle() : VK_NULL_HANDLE;
    frame.tlasAddress = r.vk->rtScene.tlasAddress;
    frame.instanceCount = r.vk->rtScene.instanceCount;
    frame.normalImage = r.vk->normal.image;
    frame.invJitteredViewProj = glm::inverse(JitterViewProjection(r.currentViewProj, r.taaJitter));
    frame.cameraPosition = r.lastCameraPosition;
    return frame;
}

RtMaterialFrame RtMaterialFrameOf(const Renderer& r) {
    RtMaterialFrame material;
    material.push = MakeRTMaterialPushInputs(r, 0, 0.0f);
    material.sets = {r.vk->rtScene.chitSet,
                     r.bindlessRegistry ? r.bindlessRegistry->GetDescriptorSet() : VK_NULL_HANDLE,
                     r.vk->rtScene.rtMaterialSets[r.frameIndex % RTSceneState::kFramesInFlight], r.vk->skySet};
    return material;
}

RtGICompositeSwitches RtGICompositeSwitchesOf(const Renderer& r) {
    return RtGICompositeSwitches{r.settings.rtGiDenoise, r.settings.ddgi};
}

RtReflections::PrepareMaterialInputs PrepareRtMaterialInputs(Renderer& r) {
    return [&r](RtMaterialLayouts& layouts) {
        if (!r.WriteRTChitSet() || !CreateRTMaterialSets(r)) {
            return false;
        }
        layouts = RtMaterialLayoutsOf(r);
        return true;
    };
}

void ReleaseRtMaterialInputs(Renderer& r) {
    const VkDevice vkDevice = r.device->GetDevice();
    RTSceneState& rt = r.vk->rtScene;
    if (rt.chitSetLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, rt.chitSetLayout, nullptr);
    }
    rt.chitSetLayout = VK_NULL_HANDLE;
    rt.chitSet = VK_NULL_HANDLE;
    rt.chitSetStale = false;
    if (rt.rtMaterialSetLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, rt.rtMaterialSetLayout, nullptr);
    }
    rt.rtMaterialSetLayout = VK_NULL_HANDLE;
    rt.rtMaterialSets = {};
}

std::function<void()> RewriteDDGIOnImage(Renderer& r) {
    return [&r] { r.WriteDDGIDescriptors(); };
}

}  // namespace kavo::rhi
