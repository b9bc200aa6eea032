#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/rhi/particles/vfx/vfx_asset_slot.h"
#include "engine/rhi/particles/vfx/vfx_instance_record.h"
#include "engine/rhi/particles/vfx/vfx_system_asset.h"

namespace kavo::rhi {

/// The VFX systems of the running game: the assets game code adds and the
/// instances that play them. Records are never removed: an instance record
/// stays alive until the manager goes, and one that is not alive is reused.
/// Instances hold the address of `assets`, so the manager never moves.
/// Main thread only.
class VFXManager {
public:
    VFXManager() = default;
    VFXManager(const VFXManager&) = delete;
    VFXManager& operator=(const VFXManager&) = delete;

    std::vector<VFXAssetSlot> assets;
    std::vector<VFXInstanceRecord> instances;

    /// Appends a live asset slot; returns its index.
    std::uint32_t AddAsset(VFXSystemAsset asset);

    /// Starts an instance of the asset at `position` in the first record that
    /// is not alive (a new one when every record is): fresh pools and a fresh
    /// simulation. None when the asset index is out of range or its slot is
    /// not alive.
    std::optional<std::uint32_t> CreateInstance(std::uint32_t assetIndex, const glm::vec3& position);

    /// One fixed step of every alive record with a simulation, in order, at
    /// the record's position.
    void UpdateInstances(float dt);
};

}  // namespace kavo::rhi
