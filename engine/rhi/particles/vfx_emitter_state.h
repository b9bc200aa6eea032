#pragma once

#include <cstdint>
#include <vector>

#include "engine/rhi/particles/cpu_particle.h"

namespace kavo::rhi {

/// The particle pool of one emitter of one instance: `maxParticles` slots,
/// made once when the instance is created and reused from then on.
struct VFXEmitterState {
    std::vector<CPUParticle> particles;
    float spawnAccumulator = 0.0f;  // unused by the VFX runtime: VFXSpawnRecord keeps its accumulator
    std::uint32_t liveCount = 0;    // +1 per spawn, -1 per death (never below 0)
};

}  // namespace kavo::rhi
