#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// One mesh drawn for one particle of a Mesh-kind emitter.
struct VFXMeshInstance {
    glm::mat4 model{1.0f};
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};  // the particle's colour
};

}  // namespace kavo::rhi
