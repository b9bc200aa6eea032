// The renderer's virtual shadow map: the atlas and its pass live in `vsm`,
// fed with the r.vsm settings, the sun, the shadow set and the casters and
// pipelines of the shadow maps.

#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/shadows/renderer_shadow_inputs.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/shadows/virtual_shadow_map.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

VSMResidencyCaps CapsOf(const RendererSettings& settings) {
    return VSMResidencyCaps{settings.vsmMaxTiles, settings.vsmMaxPages, settings.vsmMaxDistance};
}

}  // namespace

bool Renderer::CreateVSMAtlas() {
    if (!device) {
        return false;
    }
    if (!vsm->Create(*device, shadows->Set(), settings.vsmMaxPages)) {
        vk->environmentImages.vsmAtlas = SampledImage{};
        return false;
    }
    const VSMAtlasObjects& atlas = vsm->Atlas();
    vk->environmentImages.vsmAtlas = SampledImage{atlas.view, atlas.sampler};
    WriteVSMAtlasDescriptor();
    return atlas.view != VK_NULL_HANDLE && atlas.sampler != VK_NULL_HANDLE;
}

void Renderer::DestroyVSMAtlas() {
    vsm->Destroy(device ? device->GetDevice() : VK_NULL_HANDLE);
    vk->environmentImages.vsmAtlas = SampledImage{};
}

void Renderer::RebindVSMResidency() {
    if (!device) {
        return;
    }
    if (vsm->RebindResidency(*device, CapsOf(settings), sceneEffects.vsmLevelExtents, shadows->Set())) {
        WriteVSMAtlasDescriptor();
    }
}

void Renderer::UpdateVSMLevelMatrices(const glm::vec3& cameraPosition) {
    if (!settings.vsm || !vsm->Exists()) {
        return;
    }
    sceneEffects.vsmLevelMatrices = ComputeVSMLevelMatrices(sunDirection, cameraPosition, sceneEffects.vsmLevelExtents);
}

void Renderer::RenderVSMPass(core::World& world) {
    if (!settings.vsm || !vsm->Drawable() || !shadows->Pipeline()) {
        return;
    }
    const FramePassContext frame = CurrentFramePass(*this);
    if (frame.commands == VK_NULL_HANDLE) {
        return;
    }
    RebindVSMResidency();
    // The levels' y flip turns the winding around: the cascades' pipeline
    // would keep the faces turned away from the sun, whose depth lies too
    // close to the ground for the shader's bias. The VSM pipeline keeps the
    // sun-facing ones.
    const IRHIPipeline& pipeline =
        shadows->VirtualLevelPipeline() != nullptr ? *shadows->VirtualLevelPipeline() : *shadows->Pipeline();
    // The casters of the frame, walked once for every shadow pass.
    shadows->CollectCasters(world, MakeCasterLodView(*this));
    vsm->Record(
        frame, pipeline, shadows->Casters(), shadows->Commands(), sceneEffects.vsmLevelMatrices,
        [this](std::uint32_t slot, glm::vec3& min, glm::vec3& max) { GetMeshBounds(slot, min, max); },
        settings.vsmStats);
}

}  // namespace kavo::rhi
