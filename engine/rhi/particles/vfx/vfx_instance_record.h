#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/rhi/particles/vfx/vfx_emitter_state.h"
#include "engine/rhi/particles/vfx/vfx_system_instance.h"

namespace kavo::rhi {

/// One instance slot of the VFX manager. The pools and the simulation live on
/// the heap, so they stay put when the manager's list grows.
struct VFXInstanceRecord {
    std::uint32_t assetIndex = 0xFFFFFFFFu;  // 0xFFFFFFFF in a never-used record
    glm::vec3 position{0.0f};                // where the instance spawns its particles
    std::unique_ptr<std::vector<VFXEmitterState>> emitterStates;
    std::unique_ptr<VFXSystemInstance> simulation;
    bool alive = false;  // a record that is not alive is free for reuse
};

}  // namespace kavo::rhi
