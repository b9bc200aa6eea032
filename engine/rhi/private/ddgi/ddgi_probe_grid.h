#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace kavo::rhi {

/// The probe volume's fixed shape: 8 x 4 x 8 probes, 64 rays each, and the
/// octahedral tiles the atlases hold per probe (interior plus a one-texel
/// border that keeps bilinear filtering inside the tile). The shaders share
/// these numbers (ddgi_common.glsl).
struct DDGIGrid {
    static constexpr std::uint32_t kProbesX = 8;
    static constexpr std::uint32_t kProbesY = 4;
    static constexpr std::uint32_t kProbesZ = 8;
    static constexpr std::uint32_t kProbeCount = kProbesX * kProbesY * kProbesZ;  // 256
    static constexpr std::uint32_t kRaysPerProbe = 64;
    static constexpr std::uint32_t kIrradianceInterior = 8;
    static constexpr std::uint32_t kIrradianceTile = kIrradianceInterior + 2;
    static constexpr std::uint32_t kDepthInterior = 16;
    static constexpr std::uint32_t kDepthTile = kDepthInterior + 2;
    // Tile column = x + 8y, tile row = z.
    static constexpr std::uint32_t kIrradianceWidth = kProbesX * kProbesY * kIrradianceTile;  // 320
    static constexpr std::uint32_t kIrradianceHeight = kProbesZ * kIrradianceTile;            // 80
    static constexpr std::uint32_t kDepthWidth = kProbesX * kProbesY * kDepthTile;            // 576
    static constexpr std::uint32_t kDepthHeight = kProbesZ * kDepthTile;                      // 144
};

/// x + 8y + 32z.
[[nodiscard]] constexpr std::uint32_t DDGIProbeIndex(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x + DDGIGrid::kProbesX * y + DDGIGrid::kProbesX * DDGIGrid::kProbesY * z;
}

/// The probe's grid coordinates from its index.
[[nodiscard]] glm::uvec3 DDGIProbeCoords(std::uint32_t index);

/// origin + (x, y, z) x spacing + the probe's relocation offset, metres.
[[nodiscard]] glm::vec3 DDGIProbePosition(const glm::uvec3& probe, const glm::vec3& origin, const glm::vec3& spacing,
                                          const glm::vec3& offset);

/// Octahedral mapping of a direction (any length but zero) to [0, 1]^2. The
/// lower hemisphere folds over the diagonals; a zero x or y folds to the
/// positive side, so that straight down maps to a corner rather than back
/// onto straight up.
[[nodiscard]] glm::vec2 DDGIOctEncode(const glm::vec3& direction);
/// The unit direction of a point of [0, 1]^2 (OctEncode's inverse).
[[nodiscard]] glm::vec3 DDGIOctDecode(const glm::vec2& uv);

/// Where a direction of a probe lies in an atlas, in [0, 1]^2:
/// ((x + 8y) x tile, z x tile) + 1 + oct(direction) x interior, over the
/// atlas size.
[[nodiscard]] glm::vec2 DDGIProbeUV(const glm::uvec3& probe, const glm::vec3& direction, float interior, float tile,
                                    const glm::vec2& atlasSize);

/// Ray i of n in the spherical Fibonacci pattern: phi = 2 pi fract(i x
/// 0.618034), cos theta = 1 - (2i + 1) / n.
[[nodiscard]] glm::vec3 DDGISphericalFibonacci(std::uint32_t i, std::uint32_t n);

/// The 32-bit lowbias32 integer hash.
[[nodiscard]] constexpr std::uint32_t DDGILowbias32(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

/// The frame's random rotation of the ray pattern: with s = 3 x the frame
/// counter, angles h(s), h(s + 1), h(s + 2) x 2^-32 x 2 pi about X, then Y,
/// then Z, applied to the identity in that order.
[[nodiscard]] glm::mat4 DDGIRayRotation(std::uint32_t frameCounter);

}  // namespace kavo::rhi
