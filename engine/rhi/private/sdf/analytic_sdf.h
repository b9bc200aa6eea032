#pragma once

#include <cstdint>
#include <string_view>

#include <glm/vec3.hpp>

namespace kavo::rhi {

/// Primitive types of the distance-field shapes, by built-in mesh slot.
inline constexpr std::uint32_t kSdfCube = 0;
inline constexpr std::uint32_t kSdfPlane = 1;
inline constexpr std::uint32_t kSdfSphere = 2;
inline constexpr std::uint32_t kSdfCylinder = 3;

/// Signed distance (metres) from p to an axis-aligned box around the origin
/// with the given half extents; negative inside.
[[nodiscard]] float BoxSDF(const glm::vec3& p, const glm::vec3& halfExtents);

/// Signed distance from the object-space point p to the primitive of the
/// type: 0 unit cube, 1 plane (a box 0.02 thick), 2 sphere of radius 0.5,
/// 3 cylinder of radius 0.5 and half height 0.5 along y. Any other type has
/// no shape on the host and gives 0 (the GPU's global volume treats it as a
/// cylinder instead).
[[nodiscard]] float AnalyticSDF(std::uint32_t type, const glm::vec3& p);

/// "cube", "plane", "sphere", "cylinder" for types 0..3, "?" for the others.
[[nodiscard]] std::string_view AnalyticSDFName(std::uint32_t type);

}  // namespace kavo::rhi
