#pragma once

#include <array>

#include <glm/vec3.hpp>

#include "engine/rhi/private/pathtracer/path_tracer_records.h"

namespace kavo::rhi {

/// A white, omnidirectional point light (radius 0) at position with
/// intensity max(intensity, 0); a NaN intensity counts as 0.
[[nodiscard]] PTLight MakePTPointLight(const glm::vec3& position, float intensity);

/// The light becomes omnidirectional: no axis, outer cosine -1, inner -2.
void MakePTLightOmnidirectional(PTLight& light);

/// Stores the normalised axis (non-zero) and the cosine of the outer angle
/// clamped to [1, 89] degrees; returns the clamped angle.
float SetPTSpotOuterCone(PTLight& light, const glm::vec3& axis, float outerDegrees);

/// The cosine of the inner angle clamped to [0.5, outer - 0.5] degrees.
[[nodiscard]] float PTSpotInnerCos(float innerDegrees, float outerDegrees);

/// A one-sided area light: the normal normalised ((0, -1, 0) when its length
/// is at most 1e-6), half sizes at least 0.001, intensity at least 0, white.
[[nodiscard]] PTAreaLight MakePTAreaLight(const glm::vec3& centre, const glm::vec3& normal, float halfWidth,
                                          float halfHeight, float intensity);

/// Each channel at least 0 (a NaN counts as 0).
[[nodiscard]] glm::vec3 NonNegativeColour(const std::array<float, 3>& rgb);

}  // namespace kavo::rhi
