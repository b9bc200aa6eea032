#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/rhi/particles/sub_emitter_event.h"
#include "engine/rhi/particles/vfx/vfx_asset_slot.h"
#include "engine/rhi/particles/vfx/vfx_emitter_state.h"
#include "engine/rhi/particles/vfx/vfx_random.h"
#include "engine/rhi/particles/vfx/vfx_spawn_record.h"

namespace kavo::rhi {

/// The simulation of one playing VFX system: advances the particles of every
/// emitter of its asset one fixed step at a time. It refers to its asset by
/// slot index in the manager's list, so assets added later (which may move
/// the list) leave it valid; its particle pools belong to its instance record.
struct VFXSystemInstance {
    const std::vector<VFXAssetSlot>* assets = nullptr;      // the manager's asset list; none = idle
    std::uint32_t assetIndex = 0xFFFFFFFFu;                 // the slot played; out of range = idle
    std::vector<VFXEmitterState>* emitterStates = nullptr;  // not owned; none = idle
    std::vector<VFXSpawnRecord> spawnRecords;               // one per emitter
    float time = 0.0f;                                      // seconds simulated since creation
    bool paused = false;                                    // Update does nothing while set
    std::mt19937 rng{kVFXSeed};                             // every random draw of the instance
    /// Ribbon trail points per emitter, per particle slot, oldest first;
    /// filled only for Ribbon-kind emitters.
    std::vector<std::vector<std::vector<glm::vec3>>> trails;
    /// Scratch of the step in progress, kept to reuse its storage: the
    /// sub-emitter bursts, the live slots of the emitter being stepped and
    /// their life fractions.
    std::vector<SubEmitterEvent> eventQueue;
    std::vector<std::uint32_t> stepSlots;
    std::vector<float> lifeFractions;

    /// The asset slot played, or null while idle.
    [[nodiscard]] const VFXAssetSlot* GetAsset() const;

    /// Binds the simulation to slot `index` of `assetList` and to `states`:
    /// appends one pool of `maxParticles` free slots and one spawn record per
    /// emitter, and sizes the trails (Ribbon-kind emitters get one per slot).
    /// `index` must name an existing slot; both lists must outlive the binding.
    void Attach(const std::vector<VFXAssetSlot>& assetList, std::uint32_t index, std::vector<VFXEmitterState>& states);

    /// One step of dt seconds with every spawn of the step at `position`:
    /// per emitter the one-time burst, the rate, then every live particle
    /// (new ones included), queueing sub-emitter bursts; then the queued
    /// bursts. Nothing while idle or paused.
    void Update(float dt, const glm::vec3& position);
};

}  // namespace kavo::rhi
