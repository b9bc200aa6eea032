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
    /// A sphere of the given radius.
    [[nodiscard]] static ShapeDesc Sphere(float sphereRadius) {
        ShapeDesc shape;
        shape.kind = 0;
        shape.radius = sphereRadius;
        return shape;
    }
    /// A capsule along y: the radius, and half the height of its cylinder part.
    [[nodiscard]] static ShapeDesc Capsule(float capsuleRadiusValue, float cylinderHalfHeight) {
        ShapeDesc shape;
        shape.kind = 2;
        shape.capsuleRadius = capsuleRadiusValue;
        shape.halfHeight = cylinderHalfHeight;
        return shape;
    }
};

/// A physics body to create (or created) for the entity. The physics world
/// reads it as the body's description; only dynamic bodies (motion type
/// other than 0 and 1) take the friction, restitution, mass, damping and
/// gravity factor from it.
struct RigidBody {
    std::int32_t bodyId = -1;     // the created body's id; -1 = no body (the physics world's 0xFFFFFFFF)
    std::uint8_t motionType = 2;  // 0 static, 1 kinematic, 2 dynamic (any other value is dynamic too)
    ShapeDesc shape{};
    std::uint8_t layer = 0;  // physics object layer
    float friction = 0.5f;
    float restitution = 0.3f;
    float mass = 1.0f;  // kg; a positive value overrides the mass the shape would give at 1000 kg/m^3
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
