#include "engine/core/math/frustum.h"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

namespace kavo::core {

Frustum Frustum::FromMatrix(const glm::mat4& viewProj) {
    // GLM indexes column first, so the transpose's columns are the rows.
    const glm::mat4 rows = glm::transpose(viewProj);
    const glm::vec4 r0 = rows[0];
    const glm::vec4 r1 = rows[1];
    const glm::vec4 r2 = rows[2];
    const glm::vec4 r3 = rows[3];

    Frustum frustum;
    frustum.planes = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r2, r3 - r2};
    for (glm::vec4& plane : frustum.planes) {
        const float length = glm::length(glm::vec3(plane));
        if (length > 1e-4f) {
            plane /= length;
        }
    }
    return frustum;
}

bool Frustum::IntersectsAABB(const AABB& box) const {
    for (const glm::vec4& plane : planes) {
        // The corner farthest along the normal: if even it is outside, the
        // whole box is.
        const float x = plane.x >= 0.0f ? box.max.x : box.min.x;
        const float y = plane.y >= 0.0f ? box.max.y : box.min.y;
        const float z = plane.z >= 0.0f ? box.max.z : box.min.z;
        if (plane.x * x + plane.y * y + plane.z * z + plane.w < 0.0f) {
            return false;
        }
    }
    return true;
}

}  // namespace kavo::core
