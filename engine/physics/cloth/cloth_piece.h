#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace kavo::physics {

/// One cloth particle.
struct ClothParticle {
    glm::vec3 position{0.0f};
    glm::vec3 previousPosition{0.0f};  // the last step's position: Verlet's velocity
    glm::vec3 unused{0.0f};            // not read by the simulation
    float inverseMass = 1.0f;          // 1/kg; 0 or less pins the particle
};

/// A distance the simulation keeps between two particles of a piece.
struct ClothConstraint {
    std::uint32_t a = 0;  // particle index
    std::uint32_t b = 0;  // particle index
    float restLength = 0.0f;
};

/// A cloth sheet: a grid of particles, row-major (column c, row r at
/// c + r x width), held together by distance constraints. The owner builds
/// it; the simulation never resizes it.
struct ClothPiece {
    std::vector<ClothParticle> particles;
    std::vector<ClothConstraint> constraints;
    std::uint32_t width = 0;   // particles per row
    std::uint32_t height = 0;  // rows
    float stiffness = 1.0f;    // 0..1, share of a constraint's error corrected per pass
    float damping = 0.0f;      // 0..1, share of the velocity removed per step
    std::int32_t iterations = 1;  // constraint passes per step; <= 0: none

    /// A Verlet step of every free particle (pinned ones stay), then the
    /// constraint passes. Nothing when dt <= 0. Allocates nothing.
    void Step(float dt, const glm::vec3& gravity, const glm::vec3& wind);
};

}  // namespace kavo::physics
