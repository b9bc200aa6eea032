#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/core/components/physics_components.h"

namespace kavo::physics {

/// A plane: the points p with dot(normal, p) + constant = 0. Points with a
/// negative signed distance lie behind it.
struct Plane {
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    float constant = 0.0f;

    [[nodiscard]] float SignedDistance(const glm::vec3& point) const {
        return normal.x * point.x + normal.y * point.y + normal.z * point.z + constant;
    }
};

/// How a virtual character is shaped and how it meets the world.
struct CharacterVirtualSettings {
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    float maxSlopeAngle = 0.87266463f;  // radians (50 degrees): steeper surfaces do not hold the character up
    core::ShapeDesc shape = core::ShapeDesc::Capsule(0.3f, 0.5f);  // sphere, box or capsule around the position
    float mass = 70.0f;                     // kg, for pushing dynamic bodies
    float maxStrength = 100.0f;             // N, the most the character pushes with
    float predictiveContactDistance = 0.1f;  // m: contacts this far away are already considered
    std::uint32_t maxCollisionIterations = 5;  // sweeps per move
    std::uint32_t maxConstraintIterations = 15;  // surfaces one move slides against at most
    float minTimeRemaining = 1.0e-4f;  // s: a move ends when less than this is left
    float collisionTolerance = 1.0e-3f;  // m: closer than this (beyond the padding) counts as touching
    float characterPadding = 0.02f;      // m kept between the shape and the world
    std::uint32_t maxNumHits = 256;      // contacts kept per query
    float hitReductionCosMaxAngle = 0.999f;  // surfaces whose normals are closer than this are one surface
    float penetrationRecoverySpeed = 1.0f;   // fraction of an overlap resolved per update
    /// Contacts behind this plane (in the character's space, relative to its
    /// position) can hold the character up; the default accepts every contact.
    Plane supportingVolume{{0.0f, 1.0f, 0.0f}, -1.0e10f};
};

/// What the extended update adds to a move: sticking to the floor when
/// walking down, and stepping up stairs.
struct ExtendedUpdateSettings {
    glm::vec3 stickToFloorStepDown{0.0f, -0.5f, 0.0f};
    glm::vec3 walkStairsStepUp{0.0f, 0.4f, 0.0f};
    float walkStairsMinStepForward = 0.02f;
    float walkStairsStepForwardTest = 0.15f;
    float walkStairsCosAngleForwardContact = 0.25881904f;  // cos(75 degrees)
    glm::vec3 walkStairsStepDownExtra{0.0f, 0.0f, 0.0f};
};

}  // namespace kavo::physics
