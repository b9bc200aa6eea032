#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// Sizes of the four atmosphere look-up tables (texels) and of the 8 x 8
/// work groups that fill them.
inline constexpr std::uint32_t kTransmittanceLutWidth = 256;
inline constexpr std::uint32_t kTransmittanceLutHeight = 64;
inline constexpr std::uint32_t kMultiScatterLutSize = 32;
inline constexpr std::uint32_t kSkyViewLutWidth = 192;
inline constexpr std::uint32_t kSkyViewLutHeight = 108;
inline constexpr std::uint32_t kAerialLutSize = 32;  // width, height and depth
inline constexpr std::uint32_t kAtmosphereGroupSize = 8;

/// The sun as the sky-view table was (or would be) computed for it.
struct SkyViewSun {
    glm::vec3 direction{0.0f, 0.0f, 0.0f};  // unit length, towards the sun
    float strength = -1.0f;                 // sun intensity x 6
};

/// Sky-view push constants (std430, 16 bytes).
struct SkyViewPushData {
    glm::vec4 sunDirIntensity{0.0f};  // xyz unit sun direction, w strength
};
static_assert(sizeof(SkyViewPushData) == 16, "SkyViewPushData is a GPU record");

/// Aerial-perspective push constants (std430, 112 bytes).
struct AerialPushData {
    glm::mat4 invViewProj{1.0f};
    glm::vec4 cameraWorldPos{0.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 sunDirIntensity{0.0f};
    glm::vec4 params{0.0f};  // x r.aerial.maxdist, y r.aerial.density
};
static_assert(sizeof(AerialPushData) == 112, "AerialPushData is a GPU record");

/// The sun the atmosphere passes light with: the direction divided by its
/// length (straight up when it has none) and intensity x 6.
[[nodiscard]] SkyViewSun MakeAtmosphereSun(const glm::vec3& sunDirection, float sunIntensity);

/// Whether the sky-view table must be computed again: always on first use,
/// else when the sun turned by more than about 0.256 degrees (dot below
/// 0.99999) or its strength moved by more than 1% of the last one (at least
/// 0.01).
[[nodiscard]] bool ShouldRecomputeSkyView(bool firstUse, const SkyViewSun& current, const SkyViewSun& last);

/// The aerial-perspective push constants for the stored camera and the sun.
[[nodiscard]] AerialPushData MakeAerialPushData(const glm::mat4& viewProj, const glm::vec3& cameraPosition,
                                                const SkyViewSun& sun, float aerialMaxDistance, float aerialDensity);

/// Whether the aerial-perspective table must be computed again: when it holds
/// no result (`held` false: never filled, or its code or the transmittance
/// table changed since), else when any bit of the push constants differs from
/// the ones it was filled with. The push constants are the pass's only
/// per-frame input, so equal bits give the same table to the bit.
[[nodiscard]] bool ShouldRecomputeAerial(bool held, const AerialPushData& current, const AerialPushData& last);

}  // namespace kavo::rhi
