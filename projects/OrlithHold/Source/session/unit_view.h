#pragma once

#include <glm/vec3.hpp>

namespace orlith {

/// What presentation and the camera read of a unit: where it is drawn.
struct UnitView {
    glm::vec3 position{0.0f};
    float yaw = 0.0f;  // rad
    bool alive = true;
    float stunTimer = 0.0f;   // s
    float sincePulse = 1e9f;  // s
};

}  // namespace orlith
