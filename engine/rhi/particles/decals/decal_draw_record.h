#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// One decal as the renderer draws it this frame: mesh slot 0 under `model`,
/// tinted with `color` (its alpha already faded).
struct DecalDrawRecord {
    glm::mat4 decalMatrix{1.0f};
    glm::mat4 model{1.0f};
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    glm::vec4 params{1.0f, 1.0f, 0.0f, 0.0f};  // constant
};

}  // namespace kavo::rhi
