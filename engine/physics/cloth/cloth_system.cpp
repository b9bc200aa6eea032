/*
 * Steps each cloth piece, then moves its free particles out of the colliders; as this follows the
 * constraint passes, a pushed particle can leave constraints stretched until the next step, and
 * planes, handled last, win over spheres.
 */
#include "engine/physics/cloth/cloth_system.h"

#include <cmath>

namespace kavo::physics {

void ClothSystem::Update(float dt, const glm::vec3& gravity, const glm::vec3& wind) {
    for (ClothPiece& piece : pieces) {
        // Does nothing for a dt of zero or less, yet the collider passes below still run.
        piece.Step(dt, gravity, wind);
        // Collisions move positions only: the next step turns the push into velocity.
        for (const ClothSphereCollider& sphere : sphereColliders) {
            for (ClothParticle& p : piece.particles) {
                if (p.inverseMass <= 0.0f) {
                    continue;
                }
                const glm::vec3 d = p.position - sphere.centre;
                const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // A particle at the centre has no way out and stays.
                if (distance > 0.001f && distance < sphere.radius) {
                    // Rescales the offset from the centre to the radius: d = (0, 1, 0) with radius
                    // 2 ends 2 above the centre.
                    p.position = sphere.centre + d / distance * sphere.radius;
                }
            }
        }
        for (const ClothPlaneCollider& plane : planeColliders) {
            for (ClothParticle& p : piece.particles) {
                if (p.inverseMass <= 0.0f) {
                    continue;
                }
                const float s = plane.normal.x * p.position.x + plane.normal.y * p.position.y +
                                plane.normal.z * p.position.z - plane.offset;
                if (s < 0.0f) {
                    // s is negative here, so this moves along the normal: s = -0.2 lifts the
                    // particle by 0.2, exactly onto the plane when the normal has unit length.
                    p.position -= plane.normal * s;
                }
            }
        }
    }
}

}  // namespace kavo::physics
