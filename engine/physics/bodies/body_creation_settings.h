#pragma once

#include <cstdint>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/physics/bodies/motion_type.h"
#include "engine/physics/bodies/object_layers.h"
#include "engine/physics/bodies/shape.h"

namespace kavo::physics {

/// How a body's mass is found: from the shape at its density, or from a
/// given mass with the inertia of the shape scaled to it.
enum class EOverrideMassProperties : std::uint8_t {
    CalculateMassAndInertia,
    CalculateInertia,
};

/// Everything needed to make one body. The defaults are the engine's
/// defaults for every body; AddBody changes what a description asks for.
struct BodyCreationSettings {
    ShapeRef shape;
    glm::vec3 position{0.0f, 0.0f, 0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // normalised when the body is made; zero length = identity
    glm::vec3 linearVelocity{0.0f, 0.0f, 0.0f};
    glm::vec3 angularVelocity{0.0f, 0.0f, 0.0f};
    std::uint64_t userData = 0;
    ObjectLayer objectLayer = 0;
    EMotionType motionType = EMotionType::Dynamic;
    bool isSensor = false;  // reports contacts, no collision response
    bool allowSleeping = true;
    float friction = 0.2f;
    float restitution = 0.0f;
    float linearDamping = 0.05f;   // 1/s
    float angularDamping = 0.05f;  // 1/s
    float maxLinearVelocity = 500.0f;                          // m/s
    float maxAngularVelocity = 0.25f * 3.14159265f * 60.0f;  // rad/s
    float gravityFactor = 1.0f;
    EOverrideMassProperties overrideMassProperties = EOverrideMassProperties::CalculateMassAndInertia;
    float mass = 0.0f;  // kg, read with CalculateInertia
};

}  // namespace kavo::physics
