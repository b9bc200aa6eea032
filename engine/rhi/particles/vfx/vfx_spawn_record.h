#pragma once

#include <cstdint>

namespace kavo::rhi {

/// Spawn bookkeeping of one emitter of an instance, in emitter order.
struct VFXSpawnRecord {
    std::uint32_t stateIndex = 0;   // the emitter's VFXEmitterState
    float spawnAccumulator = 0.0f;  // particles owed by the rate, fractions included
    bool burstDone = false;         // the one-time burst has fired
};

}  // namespace kavo::rhi
