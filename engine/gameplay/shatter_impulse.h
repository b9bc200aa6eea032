#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

namespace kavo::gameplay {

/// How the impulses on broken nodes are chosen.
struct ShatterImpulseParams {
    std::uint8_t mode = 0;  // 0 fixed direction, 1 radial from the centre, 2 hashed per node; others give none
    glm::vec3 centre{0.0f};
    glm::vec3 direction{0.0f, 1.0f, 0.0f};  // mode 0, and mode 1 for a node at the centre
    float strength = 0.0f;                  // N s at full falloff
    float radius = 0.0f;                    // falloff distance; <= 0: no falloff
    std::uint64_t seed = 0;                 // mode 2
};

/// The impulse for one broken node.
struct ShatterImpulse {
    std::uint32_t nodeId = 0;
    glm::vec3 impulse{0.0f};  // N s
};

}  // namespace kavo::gameplay
