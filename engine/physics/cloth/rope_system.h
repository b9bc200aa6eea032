#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace kavo::physics {

/// One rope particle.
struct RopeParticle {
    glm::vec3 position{0.0f};
    glm::vec3 previousPosition{0.0f};  // the last step's position: Verlet's velocity
    float inverseMass = 1.0f;          // 1/kg; 0 or less pins the particle
};

/// A chain of particles, each neighbour pair held at the segment length.
struct Rope {
    std::vector<RopeParticle> particles;  // in chain order
    float segmentLength = 0.0f;           // rest length between neighbours
    float stiffness = 1.0f;               // 0..1, share of the error corrected per pass
    float damping = 0.0f;                 // 0..1, share of the velocity removed per step
    std::int32_t iterations = 1;          // constraint passes per step; <= 0: none
};

/// The rope simulation: Verlet particles with chain constraints, apart from
/// the rigid-body world. Holds only what its owner puts in. Main thread
/// only; an update allocates nothing.
class RopeSystem {
public:
    /// For each rope: a Verlet step of every free particle, then the chain
    /// passes. A zero dt still applies the step: the particles keep only
    /// their damped previous motion.
    void Update(float dt, const glm::vec3& gravity, const glm::vec3& wind);

    std::vector<Rope> ropes;
};

}  // namespace kavo::physics
