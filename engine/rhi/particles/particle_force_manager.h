#pragma once

#include <cstdint>
#include <vector>

#include "engine/rhi/particles/particle_force.h"

namespace kavo::rhi {

/// The global forces shared by every CPU particle pool, applied in list
/// order. A force added or changed takes effect at the next update. Main
/// thread only.
class ParticleForceManager {
public:
    std::vector<ParticleForce> forces;

    /// Appends a copy of `force`; returns its index.
    std::uint32_t AddForce(const ParticleForce& force);

    /// Number of forces in the list.
    [[nodiscard]] std::uint32_t GetForceCount() const { return static_cast<std::uint32_t>(forces.size()); }
};

}  // namespace kavo::rhi
