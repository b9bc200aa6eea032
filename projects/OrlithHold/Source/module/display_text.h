#pragma once

#include <string>

#include <glm/vec3.hpp>

namespace orlith {

/// A match clock as "m:ss", rounded up to whole seconds (negative or not finite shows 0:00).
[[nodiscard]] std::string FormatClock(float seconds);

/// A colour as authored (sRGB, clamped to 0..1 per channel) in linear light.
[[nodiscard]] glm::vec3 SrgbToLinear(const glm::vec3& colour);

}  // namespace orlith
