// The renderer's sun cascades and spot and point shadows: the maps, the
// caster pipelines and the passes live in `shadows`, fed with the frame's
// camera, sun, lights and settings.

#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/probes/reflection_probes.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

CascadeFitInputs MakeCascadeFit(const Renderer& renderer, const glm::mat4& viewProj) {
    return CascadeFitInputs{viewProj,
                            {renderer.displayWidth, renderer.displayHeight},
                            renderer.sunDirection,
                            renderer.settings.shadowCascades};
}

CasterLodView MakeCasterLodView(const Renderer& renderer) {
    return CasterLodView{renderer.lastCameraPosition, static_cast<float>(renderer.renderHeight)};
}

// The scene uniforms read the cascades from the effect hand-over; without
// this the shader would sample the maps with identity matrices.
void HandOverCascades(const ShadowMaps& shadows, SceneEffectState& effects) {
    const std::array<float, kShadowCascadeSlots>& splits = shadows.CascadeSplits();
    effects.cascadeMatrices = shadows.CascadeMatrices();
    effects.cascadeSplits = glm::vec4(splits[0], splits[1], splits[2], splits[3]);
}

}  // namespace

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

void Renderer::FitShadowCascades(const glm::mat4& viewProj) {
    if (!sunCastsShadows || !shadows->FitCascades(MakeCascadeFit(*this, viewProj))) {
        return;
    }
    HandOverCascades(*shadows, sceneEffects);
}

void Renderer::RenderShadowPass(core::World& world) {
    if (!sunCastsShadows) {
        return;
    }
    if (!shadows->RecordCascades(CurrentFramePass(*this), world, MakeCascadeFit(*this, lastViewProj),
                                 MakeCasterLodView(*this), settings.shadowMapResolution)) {
        return;
    }
    HandOverCascades(*shadows, sceneEffects);
    // The maps hold this pass's depths now: a probe capture clears them again.
    reflectionProbes->SetCascadesHoldClear(false);
}

void Renderer::RenderSpotShadowPass(core::World& world) {
    shadows->RecordSpotShadows(CurrentFramePass(*this), world, spotLights, MakeCasterLodView(*this));
}

void Renderer::RenderPointShadowPass(core::World& world) {
    shadows->RecordPointShadows(CurrentFramePass(*this), world, pointLights, MakeCasterLodView(*this));
}

void Renderer::CollectFrameShadowCasters(core::World& world) {
    shadows->CollectCasters(world, MakeCasterLodView(*this));
}

}  // namespace kavo::rhi
