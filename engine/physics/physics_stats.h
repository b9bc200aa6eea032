#pragma once

#include <cstdint>

namespace kavo::physics {

/// What the simulation holds and did at its last update, for statistics.
struct PhysicsStats {
    std::uint32_t bodies = 0;        // bodies in the simulation
    std::uint32_t activeBodies = 0;  // moving (awake, not static) bodies
    std::uint32_t contacts = 0;      // body pairs touching after the last update
    double lastStepMs = 0.0;         // wall time of the last update; 0 before the first
};

}  // namespace kavo::physics
