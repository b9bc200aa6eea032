#pragma once

#include <cstdint>
#include <vector>

#include "engine/rhi/particles/particle_pool.h"

namespace kavo::rhi {

/// The CPU particle pools of the running game. The engine makes none: game
/// code adds them and points ParticleEmitter components at them by index.
/// Nothing draws them. Main thread only.
class ParticleManager {
public:
    std::vector<ParticlePool> pools;

    /// Appends a pool of `capacity` free slots; returns its index.
    std::uint32_t AddPool(std::uint32_t capacity);
};

}  // namespace kavo::rhi
