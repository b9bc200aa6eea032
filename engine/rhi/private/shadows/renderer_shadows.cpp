// The renderer's sun cascades and spot and point shadows: the maps, the
// caster pipelines and the passes live in `shadows`, fed with the frame's
// camera, sun, lights and settings.

#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/meshes/mesh_store.h"
#include "engine/rhi/private/probes/reflection_probes.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/shadows/renderer_shadow_inputs.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

CascadeFitInputs MakeCascadeFit(const Renderer& renderer, const glm::mat4& viewProj) {
    return CascadeFitInputs{viewProj,
                            {renderer.displayWidth, renderer.displayHeight},
                            renderer.sunDirection,
                            renderer.settings.shadowCascades};
}

CasterLodView MakeCasterLodView(const Renderer& renderer) {
    return CasterLodView{renderer.lastCameraPosition, static_cast<float>(renderer.renderHeight)};
}

bool Renderer::CreateShadowMaps() {
    if (!device) {
        return false;
    }
    bool cascadesHoldClear = false;
    const bool created = shadows->Create(MakeFramePassSetup(*this), settings.shadowMapResolution, vk->shadowSetLayout,
                                         vk->allocateSets, cascadesHoldClear);
    reflectionProbes->SetCascadesHoldClear(cascadesHoldClear);
    return created;
}

void Renderer::DestroyShadowMaps() {
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    shadows->Destroy(vkDevice);
    Release(vkDevice, vk->shadowSetLayout, vkDestroyDescriptorSetLayout);
    reflectionProbes->SetCascadesHoldClear(false);
}

void Renderer::ClearDepthAtlasOnce(VkImage_T* image, std::uint32_t layerCount, bool& cleared) {
    if (!device) {
        return;
    }
    ShadowMaps::ClearDepthAtlasOnce(*device, image, layerCount, cleared);
}

void Renderer::RenderShadowPass(core::World& world) {
    if (!sunCastsShadows) {
        return;
    }
    // A probe capture clears the maps (and says so): they no longer hold the
    // last pass's depths.
    if (!shadows->RecordCascades(CurrentFramePass(*this), world, MakeCascadeFit(*this, lastViewProj),
                                 MakeCasterLodView(*this), settings.shadowMapResolution,
                                 !reflectionProbes->CascadesHoldClear(), meshes->SlotChanges())) {
        return;
    }
    shadows->HandOverCascades(sceneEffects);
    // The maps hold this pass's depths now: a probe capture clears them again.
    reflectionProbes->SetCascadesHoldClear(false);
}

void Renderer::RenderSpotShadowPass(core::World& world) {
    shadows->RecordSpotShadows(CurrentFramePass(*this), world, spotLights, MakeCasterLodView(*this));
}

void Renderer::RenderPointShadowPass(core::World& world) {
    shadows->RecordPointShadows(CurrentFramePass(*this), world, pointLights, MakeCasterLodView(*this));
}

}  // namespace kavo::rhi
