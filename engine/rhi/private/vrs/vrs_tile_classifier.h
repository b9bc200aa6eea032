#pragma once

#include <cstdint>
#include <span>

namespace kavo::rhi {

/// A fragment size of the shading-rate attachment, in pixels.
struct ShadingRate {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    friend bool operator==(const ShadingRate&, const ShadingRate&) = default;
};

/// 0 for 1x1 up to 4 for 4x4: how coarse a rate is (1x2 and 2x1 share a rank,
/// as do 2x4 and 4x2).
[[nodiscard]] int ShadingRateRank(ShadingRate rate);

/// A texel's rate from its two inputs (a contrast-like first input and a
/// motion-like second one): the coarser of the two, the first winning ties.
[[nodiscard]] ShadingRate ClassifyVRSTexel(float first, float second);

/// How a grid of texels splits into rate tiles.
struct VRSTileReport {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t coarseTiles = 0;  // tiles coarser than 1x1
    std::uint32_t tiles = 0;
};

/// Classifies width x height texels (row-major inputs) into tiles of
/// tileSize texels, edge tiles clipped. A tile starts at 4x4 and takes the
/// finer of its rate and each texel's, row by row, until it reaches 1x1.
[[nodiscard]] VRSTileReport ClassifyVRSTiles(std::span<const float> first, std::span<const float> second,
                                             std::uint32_t width, std::uint32_t height, std::uint32_t tileSize);

/// The built-in 64x36 sample `r.vrs` reports on: the first input grows from
/// 20 at the top row to nearly 400 at the bottom, the second is 0.
[[nodiscard]] VRSTileReport ClassifyVRSSample();

}  // namespace kavo::rhi
