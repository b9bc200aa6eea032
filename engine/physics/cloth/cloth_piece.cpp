/*
 * Advances one cloth sheet by a time step: free particles move first, then the constraints are
 * corrected one after another in list order, so each works on positions the earlier ones have
 * already changed.
 */
#include "engine/physics/cloth/cloth_piece.h"

#include "engine/physics/private/distance_constraint.h"

namespace kavo::physics {

void ClothPiece::Step(float dt, const glm::vec3& gravity, const glm::vec3& wind) {
    // Written as a negated comparison so that a NaN dt returns here too.
    if (!(dt > 0.0f)) {
        return;
    }
    const float dt2 = dt * dt;
    // Damping counts per step, not per second: 0.1 gives 0.9 whatever dt is.
    const float keep = 1.0f - damping;
    for (ClothParticle& p : particles) {
        if (p.inverseMass > 0.0f) {
            VerletStep(p.position, p.previousPosition, p.inverseMass, gravity, wind, dt2, keep);
        }
    }
    const std::size_t count = particles.size();
    for (std::int32_t pass = 0; pass < iterations; ++pass) {
        for (const ClothConstraint& c : constraints) {
            // An index past the particle list names nothing to hold.
            if (c.a >= count || c.b >= count) {
                continue;
            }
            ClothParticle& a = particles[c.a];
            ClothParticle& b = particles[c.b];
            ProjectDistance(a.position, a.inverseMass, b.position, b.inverseMass, c.restLength, stiffness);
        }
    }
}

}  // namespace kavo::physics
