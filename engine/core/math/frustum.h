#pragma once

#include <array>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "engine/core/math/aabb.h"

namespace kavo::core {

/// Six clip planes (a, b, c, d) in the order left, right, bottom, top, near,
/// far; a point p is inside a plane when a*p.x + b*p.y + c*p.z + d >= 0.
struct Frustum {
    std::array<glm::vec4, 6> planes{};

    /// The planes of viewProj's clip volume, for zero-to-one clip depth. Planes
    /// are normalised unless their normal is shorter than 1e-4.
    [[nodiscard]] static Frustum FromMatrix(const glm::mat4& viewProj);

    /// False only when the box lies entirely outside at least one plane;
    /// conservative near frustum corners, and a touching box passes.
    [[nodiscard]] bool IntersectsAABB(const AABB& box) const;
};

}  // namespace kavo::core
