#pragma once

#include <cstdint>

namespace kavo::physics {

/// One fracture request, as callers fill it. Debris generation reads the
/// pattern, the count, the fragment mass and the launch strength; the other
/// fields travel with the request for its callers and are not read by it.
struct FractureRequest {
    std::uint8_t pattern = 0;          // 0 random scatter, 1 grid, 2 radial ring, 3 grid of twice the count
    std::uint32_t count = 0;           // fragments asked for
    float impactEnergy = 100.0f;       // not read by debris generation
    float energyThreshold = 100.0f;    // not read by debris generation
    float fragmentMass = 1.0f;         // kg, given to every fragment
    float debrisLifetime = 10.0f;      // seconds; not read by debris generation
    float maxDebrisDistance = 50.0f;   // metres; not read by debris generation
    float launchStrength = 4.0f;       // m/s scale of the launch velocities
    std::uint8_t flags[4] = {0, 1, 1, 0};  // caller options; not read by debris generation
};

}  // namespace kavo::physics
