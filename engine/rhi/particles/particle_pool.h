#pragma once

#include <cstdint>
#include <vector>

#include "engine/rhi/particles/cpu_particle.h"

namespace kavo::rhi {

/// The slots of one CPU particle pool that ParticleEmitter components spawn
/// into. The size of `particles` is the capacity; dead slots are reused.
struct ParticlePool {
    std::vector<CPUParticle> particles;
    float spawnAccumulator = 0.0f;  // spawns owed, in particles
    std::uint32_t liveCount = 0;    // particles alive after the last update
};

}  // namespace kavo::rhi
