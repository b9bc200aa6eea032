/*
 * Stores effect assets and the instances that play them. Creating an instance links its new pools
 * and simulation to the asset list, and each update then steps the simulations at whatever
 * position their record holds by then.
 */
#include "engine/rhi/particles/vfx/vfx_manager.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace kavo::rhi {

std::uint32_t VFXManager::AddAsset(VFXSystemAsset asset) {
    assets.push_back(VFXAssetSlot{std::move(asset), true});
    return static_cast<std::uint32_t>(assets.size() - 1);
}

std::optional<std::uint32_t> VFXManager::CreateInstance(std::uint32_t assetIndex, const glm::vec3& position) {
    // Tested before a slot is sought, so a refused call leaves the instance list unchanged.
    if (assetIndex >= assets.size() || !assets[assetIndex].alive) {
        return std::nullopt;
    }
    std::size_t index = 0;
    while (index < instances.size() && instances[index].alive) {
        ++index;
    }
    if (index == instances.size()) {
        instances.emplace_back();
    }
    // Taken after emplace_back, which can move the records.
    VFXInstanceRecord& record = instances[index];
    record.position = position;
    record.assetIndex = assetIndex;
    record.emitterStates = std::make_unique<std::vector<VFXEmitterState>>();
    record.simulation = std::make_unique<VFXSystemInstance>();
    // Attach is handed the pool list, so that list has to exist first.
    record.simulation->Attach(assets, assetIndex, *record.emitterStates);
    record.alive = true;
    return static_cast<std::uint32_t>(index);
}

void VFXManager::UpdateInstances(float dt) {
    for (VFXInstanceRecord& record : instances) {
        if (record.alive && record.simulation) {
            record.simulation->Update(dt, record.position);
        }
    }
}

}  // namespace kavo::rhi
