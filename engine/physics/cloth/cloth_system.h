#pragma once

#include <vector>

#include <glm/vec3.hpp>

#include "engine/physics/cloth/cloth_piece.h"

namespace kavo::physics {

/// A sphere that cloth particles are pushed out of.
struct ClothSphereCollider {
    glm::vec3 centre{0.0f};
    float radius = 0.0f;
};

/// A plane cloth stays on the side of: normal . p >= offset.
struct ClothPlaneCollider {
    glm::vec3 normal{0.0f, 1.0f, 0.0f};  // unit length
    float offset = 0.0f;
};

/// The cloth simulation: Verlet particles with distance constraints, apart
/// from the rigid-body world. Holds only what its owner puts in; colliders
/// act on every piece. Main thread only; an update allocates nothing.
class ClothSystem {
public:
    /// For each piece in order: its step, then the sphere colliders, then the
    /// plane colliders, on every free particle.
    void Update(float dt, const glm::vec3& gravity, const glm::vec3& wind);

    std::vector<ClothPiece> pieces;
    std::vector<ClothSphereCollider> sphereColliders;
    std::vector<ClothPlaneCollider> planeColliders;
};

}  // namespace kavo::physics
