/*
 * Builds the light view-projection of each clipmap level and gives each level its place in the
 * atlas. One light frame is derived from the sun direction and shared by the levels; each level
 * centre is then snapped to that level's own texel grid before its look-at and orthographic
 * matrices are multiplied. Nothing is kept between calls, so equal inputs give equal matrices.
 */
#include "engine/rhi/private/shadows/virtual_shadow_math.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace kavo::rhi {

VSMLightBasis ComputeVSMLightBasis(const glm::vec3& sunDirection) {
    VSMLightBasis basis;
    // A zero direction has no normal form; the sun is then taken as overhead
    // rather than spreading NaN through every level matrix.
    const float length = glm::length(sunDirection);
    basis.direction = std::isfinite(length) && length > 1e-12f ? sunDirection / length : glm::vec3(0.0f, 1.0f, 0.0f);
    basis.up = std::abs(basis.direction.y) > 0.9f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    basis.right = glm::normalize(glm::cross(basis.up, basis.direction));
    basis.up2 = glm::normalize(glm::cross(basis.direction, basis.right));
    return basis;
}

// With a half extent of 1024 a texel is 1 m: a camera at 10.3 along an axis moves by -0.3 to 10,
// and one at -0.3 moves by -0.7 to -1. The component along the sun direction is left alone.
glm::vec3 SnapVSMLevelCentre(const VSMLightBasis& basis, const glm::vec3& cameraPosition, float halfExtent) {
    const float texel = 2.0f * halfExtent / static_cast<float>(kVSMLevelSize);
    const float a = glm::dot(cameraPosition, basis.up2);
    const float b = glm::dot(cameraPosition, basis.right);
    return cameraPosition + basis.up2 * (std::floor(a / texel) * texel - a) +
           basis.right * (std::floor(b / texel) * texel - b);
}

glm::mat4 ComputeVSMLevelMatrix(const VSMLightBasis& basis, const glm::vec3& cameraPosition, float halfExtent) {
    const glm::vec3 centre = SnapVSMLevelCentre(basis, cameraPosition, halfExtent);
    const glm::vec3 eye = centre + basis.direction * kVSMEyeDistance;
    // Looking along -direction with this up vector gives the view axes -right and up2, the axes
    // the centre was snapped on; a different up vector would turn the texel grid away from the
    // snapping. The centre lies at view z 200, hence depth 0.75.
    const glm::mat4 view = glm::lookAtLH(eye, centre, basis.up);
    // orthoLH_ZO maps z in [-400, 400] to (z + 400) / 800 = z / 800 + 0.5.
    glm::mat4 projection = glm::orthoLH_ZO(-halfExtent, halfExtent, -halfExtent, halfExtent, -kVSMDepthHalfRange,
                                           kVSMDepthHalfRange);
    projection[1][1] = -projection[1][1];  // y flipped like the camera's, so the atlas reads upright
    return projection * view;
}

std::array<glm::mat4, kVSMLevelCount> ComputeVSMLevelMatrices(const glm::vec3& sunDirection,
                                                              const glm::vec3& cameraPosition,
                                                              const std::array<float, kVSMLevelCount>& halfExtents) {
    const VSMLightBasis basis = ComputeVSMLightBasis(sunDirection);
    std::array<glm::mat4, kVSMLevelCount> matrices{};
    for (std::uint32_t level = 0; level < kVSMLevelCount; ++level) {
        matrices[level] = ComputeVSMLevelMatrix(basis, cameraPosition, halfExtents[level]);
    }
    return matrices;
}

VSMRect VSMLevelRect(std::uint32_t level) {
    return VSMRect{(level % 2) * kVSMLevelSize, (level / 2) * kVSMLevelSize, kVSMLevelSize, kVSMLevelSize};
}

}  // namespace kavo::rhi
