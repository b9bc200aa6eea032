#pragma once

#include <array>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace kavo::rhi {

/// The virtual shadow map's atlas: one square depth image holding four
/// clipmap levels of kVSMLevelSize texels each, level l at
/// ((l mod 2) x 2048, (l div 2) x 2048).
inline constexpr std::uint32_t kVSMAtlasSize = 4096;
inline constexpr std::uint32_t kVSMLevelSize = 2048;
inline constexpr std::uint32_t kVSMLevelCount = 4;
/// How far the light eye sits from a level's centre toward the sun, and the
/// light-view depth range (-kVSMDepthHalfRange..kVSMDepthHalfRange metres
/// around the eye) that maps to depth 0..1.
inline constexpr float kVSMEyeDistance = 200.0f;
inline constexpr float kVSMDepthHalfRange = 400.0f;

/// The light's orthonormal frame: d toward the sun, right and up2 spanning
/// the plane the levels are snapped in; up is the look-at up vector.
struct VSMLightBasis {
    glm::vec3 direction{0.0f, 1.0f, 0.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    glm::vec3 right{1.0f, 0.0f, 0.0f};
    glm::vec3 up2{0.0f, 0.0f, 1.0f};
};

/// The frame for a sun direction (toward the sun, any length): up is
/// (0, 1, 0), or (0, 0, 1) once |d.y| passes 0.9 so the cross products stay
/// well conditioned for a high sun.
[[nodiscard]] VSMLightBasis ComputeVSMLightBasis(const glm::vec3& sunDirection);

/// Where a level of half extent F (metres) is centred for a camera at c: c
/// moved within the light's plane onto the level's texel grid (texel 2F /
/// 2048), so a camera that moves less than a texel leaves the level's
/// rasterisation exactly where it was.
[[nodiscard]] glm::vec3 SnapVSMLevelCentre(const VSMLightBasis& basis, const glm::vec3& cameraPosition,
                                           float halfExtent);

/// One level's light view-projection: a left-handed look-at from 200 m
/// toward the sun onto the snapped centre, then an orthographic projection
/// over +-F with clip y flipped and depth = light-view z / 800 + 0.5.
[[nodiscard]] glm::mat4 ComputeVSMLevelMatrix(const VSMLightBasis& basis, const glm::vec3& cameraPosition,
                                              float halfExtent);

/// The four level matrices for the given half extents.
[[nodiscard]] std::array<glm::mat4, kVSMLevelCount> ComputeVSMLevelMatrices(
    const glm::vec3& sunDirection, const glm::vec3& cameraPosition, const std::array<float, kVSMLevelCount>& halfExtents);

/// A level's rectangle in the atlas, texels.
struct VSMRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
[[nodiscard]] VSMRect VSMLevelRect(std::uint32_t level);

}  // namespace kavo::rhi
