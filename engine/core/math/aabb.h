#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace kavo::core {

/// Axis-aligned bounding box; min <= max per axis for a valid box.
struct AABB {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};

    /// The box enclosing this box's eight corners transformed by m (a
    /// column-major affine matrix; no division by w).
    [[nodiscard]] AABB Transform(const glm::mat4& m) const;
};

}  // namespace kavo::core
