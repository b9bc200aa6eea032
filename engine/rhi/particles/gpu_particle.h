#pragma once

#include <cstddef>

#include <glm/vec4.hpp>

namespace kavo::rhi {

/// One particle of the GPU pool, laid out as the simulation and draw shaders
/// read it from their storage buffer (four vec4, 64 bytes).
struct Particle {
    glm::vec4 positionAge{0.0f};   // xyz world position, w age in seconds
    glm::vec4 velocityLife{0.0f};  // xyz velocity, w lifetime in seconds
    glm::vec4 color{0.0f};         // linear RGBA, HDR values above 1 allowed
    glm::vec4 sizeRotAlive{0.0f};  // x current size, y rotation, z alive (>= 0.5), w base size
};

static_assert(sizeof(Particle) == 64);
static_assert(offsetof(Particle, velocityLife) == 16);
static_assert(offsetof(Particle, color) == 32);
static_assert(offsetof(Particle, sizeRotAlive) == 48);

/// Particles in the GPU pool.
inline constexpr std::size_t kGPUParticlePoolSize = 4096;

}  // namespace kavo::rhi
