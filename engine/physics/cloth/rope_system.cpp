/*
 * Advances each rope by moving its free particles, then correcting neighbour pairs from first to
 * last, so within one pass a change to a shared particle already reaches the next pair.
 */
#include "engine/physics/cloth/rope_system.h"

#include "engine/physics/private/distance_constraint.h"

namespace kavo::physics {

void RopeSystem::Update(float dt, const glm::vec3& gravity, const glm::vec3& wind) {
    const float dt2 = dt * dt;
    for (Rope& rope : ropes) {
        const float keep = 1.0f - rope.damping;
        for (RopeParticle& p : rope.particles) {
            if (p.inverseMass > 0.0f) {
                VerletStep(p.position, p.previousPosition, p.inverseMass, gravity, wind, dt2, keep);
            }
        }
        const std::size_t count = rope.particles.size();
        for (std::int32_t pass = 0; pass < rope.iterations; ++pass) {
            // Adding to j avoids count - 1, which would wrap around for an empty rope; four
            // particles give pairs 0-1, 1-2 and 2-3.
            for (std::size_t j = 0; j + 1 < count; ++j) {
                RopeParticle& a = rope.particles[j];
                RopeParticle& b = rope.particles[j + 1];
                ProjectDistance(a.position, a.inverseMass, b.position, b.inverseMass, rope.segmentLength,
                                rope.stiffness);
            }
        }
    }
}

}  // namespace kavo::physics
