#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace kavo::rhi {

/// Edge of one probe face in texels, and the probe cube array's mip count.
inline constexpr std::uint32_t kProbeFaceSize = 256;
inline constexpr std::uint32_t kProbeMipCount = 7;
/// Probes the cube array holds; probe p, face f is layer 6p + f.
inline constexpr std::uint32_t kMaxReflectionProbes = 4;

/// The capture's projection: 90 degrees, aspect 1, left-handed, near 0.1,
/// far 500, depth 0..1, y flipped ([0][0] 1, [1][1] -1, [2][2] 500 / 499.9,
/// [2][3] 1, [3][2] -50 / 499.9, all else 0; column-major indices).
[[nodiscard]] glm::mat4 MakeProbeCaptureProjection();

/// Viewing direction and up vector of face f (0..5: +X, -X, +Y, -Y, +Z, -Z).
struct ProbeFaceAxes {
    glm::vec3 direction;
    glm::vec3 up;
};
[[nodiscard]] ProbeFaceAxes GetProbeFaceAxes(std::uint32_t face);

/// Left-handed look-at from eye along the face's direction with its up:
/// rows S = normalize(cross(up, F)), up' = cross(F, S), F; translation
/// (-S.eye, -up'.eye, -F.eye).
[[nodiscard]] glm::mat4 MakeProbeFaceView(std::uint32_t face, const glm::vec3& eye);

}  // namespace kavo::rhi
