#pragma once

#include <cstdint>

namespace kavo::rhi {

/// What a global particle force does; values above Drag do nothing.
enum class ParticleForceKind : std::uint8_t {
    Directional = 0,  // a constant push (wind)
    Vortex = 1,       // a swirl about an axis with a slight pull toward it
    Radial = 2,       // an attractor (repeller when the strength is negative) fading to its radius
    Turbulence = 3,   // a sum of sine octaves over position and age
    Drag = 4,         // quadratic in the speed, never reversing a particle
};

}  // namespace kavo::rhi
