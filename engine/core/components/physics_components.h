#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

namespace kavo::core {

/// A collision shape description. Fields of the kinds not chosen keep their
/// defaults.
struct ShapeDesc {
    std::uint8_t kind = 0;                    // 0 sphere, 1 box, 2 capsule, 3 convex hull
    float radius = 0.5f;                      // sphere
    glm::vec3 halfExtents{0.5f, 0.5f, 0.5f};  // box
    float capsuleRadius = 0.5f;
    float halfHeight = 1.0f;         // capsule's half cylinder height
    std::int32_t convexHullId = -1;  // index into the physics world's hulls; -1 = none

    /// A box of the given half extents; every other field keeps its default.
    [[nodiscard]] static ShapeDesc Box(float halfX, float halfY, float halfZ) {
        ShapeDesc shape;
        shape.kind = 1;
        shape.halfExtents = glm::vec3(halfX, halfY, halfZ);
        return shape;
    }
};

/// A physics body to create (or created) for the entity.
struct RigidBody {
    std::uint32_t bodyId = 0xFFFFFFFFu;  // all bits set = no body created yet
    std::uint8_t motionType = 2;         // 0 static, 1 kinematic, 2 dynamic
    ShapeDesc shape{};
    std::uint8_t layer = 0;  // physics object layer
    float friction = 0.5f;
    float restitution = 0.3f;
    float mass = 1.0f;  // a positive value overrides the mass the shape would give
    float linearDamping = 0.05f;
    float angularDamping = 0.05f;
    float gravityFactor = 1.0f;
    glm::vec3 initialVelocity{0.0f, 0.0f, 0.0f};  // given once to a new dynamic body when not zero
    bool isTrigger = false;                       // the body is a sensor
};

/// Debris made by fracture; destroyed once a positive lifetime is reached.
struct FractureDebris {
    float lifetime = 0.0f;  // seconds; 0 = never expires
    float age = 0.0f;       // seconds
};

}  // namespace kavo::core

namespace kavo::physics {
/// The physics layer reads shapes under its own namespace.
using ShapeDesc = core::ShapeDesc;
}  // namespace kavo::physics
