// Drawing one VFX instance into the open scene rendering: every emitter by
// its renderer kind, then beams, meshes, ribbons and, last, all sprites of
// the instance in one draw, which the VfxSpriteBatch records. The batch's
// creation and release are short calls into it.

#include <algorithm>
#include <atomic>

#include "engine/core/log.h"
#include "engine/rhi/particles/vfx/vfx_asset_slot.h"
#include "engine/rhi/particles/vfx/vfx_emitter_state.h"
#include "engine/rhi/particles/vfx/vfx_mesh_instance.h"
#include "engine/rhi/particles/vfx/vfx_system_instance.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/particles/vfx_sprite_batch.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

// Process-wide: the fallback of unknown kinds is announced once per run.
std::atomic<bool> g_unknownKindWarned{false};

// A named empty list gives the ribbon case's conditional an object of the same type on both sides,
// so its result binds by reference and no trail list is copied.
const std::vector<std::vector<glm::vec3>> kNoTrails;

}  // namespace

bool Renderer::CreateParticlePipeline() {
    if (!device) {
        return false;
    }
    // The slot count sizes the vertex buffer, one region per slot, and PlaceSpriteVertices
    // multiplies by the slot index, so it must cover every index a frame can carry.
    return vfxSprites->Create(MakeFramePassSetup(*this), kFramesInFlight);
}

// Sprites go straight into mapped vertex memory during the emitter loop, while lines and meshes
// are collected in local vectors first and drawn after it.
void Renderer::DrawVFXSystem(const VFXAssetSlot& asset, const std::vector<VFXEmitterState>& states,
                             const glm::mat4& viewProjection, const glm::vec3& cameraRight, const glm::vec3& cameraUp,
                             const glm::vec3& position, const VFXSystemInstance* simulation) {
    if (!frameSlots.begun || asset.asset.emitters.empty()) {
        return;
    }
    const FramePassContext frame = CurrentFramePass(*this);
    // This only works out a range; the used count moves on in DrawInstance. Two instances begun
    // before either is drawn would therefore get the same range and overwrite each other.
    VfxSpriteBatch::InstanceSprites sprites =
        vfxSprites->BeginInstance(frame, HdrFrameTarget(*this), NormalFrameTarget(*this), DepthFrameTarget(*this));

    std::vector<DebugLine> beamLines;
    std::vector<DebugLine> ribbonLines;
    std::vector<VFXMeshInstance> meshInstances;
    std::vector<std::uint32_t> meshIds;

    const std::vector<VFXEmitterDesc>& emitters = asset.asset.emitters;
    // Emitters and their states are paired by index, so the shorter list sets the limit: three
    // emitters with two states draw the first two.
    const std::size_t count = std::min(emitters.size(), states.size());
    for (std::size_t i = 0; i < count; ++i) {
        const VFXEmitterDesc& desc = emitters[i];
        const VFXEmitterState& pool = states[i];
        switch (desc.kind) {
            case VFXRendererKind::Mesh: {
                const std::size_t before = meshInstances.size();
                pool.GatherMeshInstances(meshInstances);
                // Keeps meshIds parallel to meshInstances. If the list grows from 2 to 5 entries,
                // the emitter's mesh id is appended three times.
                meshIds.insert(meshIds.end(), meshInstances.size() - before, desc.meshId);
                break;
            }
            case VFXRendererKind::Ribbon:
                if (simulation != nullptr) {
                    // Slot j's trail is trails[i][j]; slots past that list have none.
                    const auto& trails = i < simulation->trails.size() ? simulation->trails[i] : kNoTrails;
                    pool.GatherRibbonTrails(trails, ribbonLines);
                } else {
                    // Without a simulation the trail length is held to 1..64 and divided by 60: 30
                    // gives 0.5, and 0 counts as 1.
                    const std::uint32_t points = std::clamp<std::uint32_t>(desc.trailLength, 1u, 64u);
                    pool.GatherRibbons(static_cast<float>(points) / 60.0f, ribbonLines);
                }
                break;
            case VFXRendererKind::Beam:
                pool.GatherBeams(position, beamLines);
                break;
            case VFXRendererKind::Light:
                break;  // gathered into the point lights before the scene draw
            default:
                // Sprite has no case of its own and lands here too. The kind is tested first, so
                // only one numbered above Light sets the flag, and exchange lets a single caller
                // log.
                if (static_cast<std::uint8_t>(desc.kind) > static_cast<std::uint8_t>(VFXRendererKind::Light) &&
                    !g_unknownKindWarned.exchange(true)) {
                    core::Log(core::LogLevel::Warning, vulkan::kLogCategory,
                              "DrawVFXSystem: {} renderer falls back to Sprite until V3-followup wires the dedicated "
                              "draw path",
                              "?");
                }
                // Each call appends behind the previous emitter's vertices, which keeps the
                // instance's sprites contiguous for one draw.
                sprites.Write(pool.particles);
                break;
        }
    }

    if (!beamLines.empty()) {
        DrawDebugLines(beamLines.data(), static_cast<std::uint32_t>(beamLines.size()));
    }
    for (std::size_t k = 0; k < meshInstances.size(); ++k) {
        // An id outside the mesh slots skips that instance alone; the others still draw.
        if (meshIds[k] < kMeshSlotCount) {
            DrawMesh(meshIds[k], meshInstances[k].model, meshInstances[k].color);
        }
    }
    if (!ribbonLines.empty()) {
        DrawDebugLines(ribbonLines.data(), static_cast<std::uint32_t>(ribbonLines.size()));
    }
    vfxSprites->DrawInstance(frame, sprites, viewProjection, cameraRight, cameraUp);
}

}  // namespace kavo::rhi
