#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

namespace kavo::physics {

/// How the engine sizes and steps its physics world.
struct PhysicsSettings {
    glm::vec3 gravity{0.0f, -9.81f, 0.0f};  // m/s^2
    std::uint32_t maxBodies = 10240;        // bodies beyond this are refused
    std::uint32_t maxBodyPairs = 10240;     // kept with the settings; the broad phase grows as needed
    std::uint32_t maxContactConstraints = 10240;  // kept with the settings; the solver grows as needed
    float fixedStep = 1.0f / 60.0f;  // seconds; the step actually taken is the one the step system is given
    std::uint32_t collisionSteps = 1;  // collision sub-steps per update
};

}  // namespace kavo::physics
