#pragma once

#include <vector>

#include <glm/vec4.hpp>

namespace kavo::rhi {

/// The value of a keyed gradient at t. Only the first min(keys, values)
/// entries count; none gives white (1, 1, 1, 1). Below the first key the first
/// value, above the last key the last; between keys i and i + 1 a linear
/// blend (0 over a span of 1e-6 or less). Keys out of order that leave t
/// between no pair give the last value.
[[nodiscard]] glm::vec4 EvaluateGradient(const std::vector<float>& keys, const std::vector<glm::vec4>& values, float t);

}  // namespace kavo::rhi
