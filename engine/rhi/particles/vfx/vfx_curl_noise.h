#pragma once

#include <glm/vec3.hpp>

namespace kavo::rhi {

/// The CurlNoise module's field at p: the curl of three hashed potential
/// channels, by central differences over +-0.001, scaled down so that no
/// component exceeds 1 in magnitude. scale <= 0 counts as 1. The channels
/// hash the exact bit patterns of the scaled coordinates, so neighbouring
/// points give unrelated values: a cheap turbulence, not a smooth noise.
[[nodiscard]] glm::vec3 CurlNoise(const glm::vec3& p, float scale);

}  // namespace kavo::rhi
