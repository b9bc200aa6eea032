#include "engine/app/world/vfx_frame_steps.h"

#include <glm/vec3.hpp>

#include "engine/rhi/particles/vfx/vfx_manager.h"
#include "engine/rhi/renderer.h"

namespace kavo::app {
namespace {

// The asset slot a record plays when it is drawable: alive, with its
// simulation and pools, naming an existing live asset slot; else null.
const rhi::VFXAssetSlot* DrawableAsset(const rhi::VFXManager& vfx, const rhi::VFXInstanceRecord& record) {
    if (!record.alive || !record.simulation || !record.emitterStates || record.assetIndex >= vfx.assets.size()) {
        return nullptr;
    }
    const rhi::VFXAssetSlot& slot = vfx.assets[record.assetIndex];
    return slot.alive ? &slot : nullptr;
}

}  // namespace

void CollectVFXLights(const rhi::VFXManager& vfx, std::vector<rhi::PointLightEntry>& pointLights) {
    for (const rhi::VFXInstanceRecord& record : vfx.instances) {
        const rhi::VFXAssetSlot* slot = DrawableAsset(vfx, record);
        if (slot == nullptr) {
            continue;
        }
        const std::vector<rhi::VFXEmitterDesc>& emitters = slot->asset.emitters;
        const std::vector<rhi::VFXEmitterState>& states = *record.emitterStates;
        for (std::size_t i = 0; i < emitters.size() && i < states.size(); ++i) {
            if (emitters[i].kind == rhi::VFXRendererKind::Light) {
                states[i].GatherLights(emitters[i], pointLights);
            }
        }
    }
}

void DrawVFXInstances(rhi::Renderer& renderer, const rhi::VFXManager& vfx, const glm::mat4& viewProj,
                      const glm::mat4& view) {
    if (!renderer.settings.vfxDrawing || !renderer.IsFrameBegun()) {
        return;
    }
    // GLM is column-major: row r of the rotation is (view[0][r], view[1][r], view[2][r]).
    const glm::vec3 right(view[0][0], view[1][0], view[2][0]);
    const glm::vec3 up(view[0][1], view[1][1], view[2][1]);
    for (const rhi::VFXInstanceRecord& record : vfx.instances) {
        if (const rhi::VFXAssetSlot* slot = DrawableAsset(vfx, record)) {
            renderer.DrawVFXSystem(*slot, *record.emitterStates, viewProj, right, up, record.position,
                                   record.simulation.get());
        }
    }
}

}  // namespace kavo::app
