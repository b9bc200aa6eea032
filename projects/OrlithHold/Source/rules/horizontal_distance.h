#pragma once

#include <cmath>

#include <glm/vec3.hpp>

namespace orlith {

/// Distance between two points in the ground plane (x and z): the measure of
/// capture radii, reach, paths and engagement.
[[nodiscard]] inline float HorizontalDistance(const glm::vec3& a, const glm::vec3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

}  // namespace orlith
