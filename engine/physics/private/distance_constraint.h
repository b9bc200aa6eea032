#pragma once

#include <cmath>

#include <glm/vec3.hpp>

namespace kavo::physics {

/// Moves two particles towards their rest distance: `stiffness` of the error
/// per call, shared by inverse mass. Nothing for coincident particles or two
/// pinned ones. Cloth and rope project their constraints with it.
inline void ProjectDistance(glm::vec3& a, float wa, glm::vec3& b, float wb, float rest, float stiffness) {
    const glm::vec3 delta = b - a;
    const float length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    if (length < 0.0001f) {
        return;
    }
    const float wsum = wa + wb;
    if (wsum <= 0.0f) {
        return;
    }
    const float t = (length - rest) / length * stiffness;
    a += delta * (t * wa / wsum);
    b -= delta * (t * wb / wsum);
}

/// One position-Verlet step of a free particle: gravity is an acceleration,
/// wind a force divided by the particle's mass (w = 1 / mass > 0).
inline void VerletStep(glm::vec3& position, glm::vec3& previous, float w, const glm::vec3& gravity,
                       const glm::vec3& wind, float dt2, float keep) {
    const glm::vec3 next = position + (gravity / w + wind) * w * dt2 + (position - previous) * keep;
    previous = position;
    position = next;
}

}  // namespace kavo::physics
