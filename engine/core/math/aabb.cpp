/*
 * Refits an axis-aligned box around its eight moved corners, so rotation can enlarge it.
 */
#include "engine/core/math/aabb.h"

#include <limits>

#include <glm/common.hpp>
#include <glm/vec4.hpp>

namespace kavo::core {

AABB AABB::Transform(const glm::mat4& m) const {
    constexpr float kBig = std::numeric_limits<float>::max();
    // Starts inside out, so the first finite corner replaces both bounds.
    AABB result{glm::vec3(kBig), glm::vec3(-kBig)};
    for (int i = 0; i < 8; ++i) {
        // Bits of i pick the sides: 5 (binary 101) gives max.x, min.y, max.z.
        const glm::vec3 corner((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
        const glm::vec3 p = glm::vec3(m * glm::vec4(corner, 1.0f));
        result.min = glm::min(result.min, p);
        result.max = glm::max(result.max, p);
    }
    return result;
}

}  // namespace kavo::core
