#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace kavo::app {

/// The camera of the last rendered frame, kept for world-to-screen mapping.
struct LastCamera {
    glm::mat4 viewProjection{1.0f};
    glm::vec4 viewport{0.0f};  // x, y, width, height in window pixels
    bool valid = false;        // set by the first frame that rendered
};

}  // namespace kavo::app
