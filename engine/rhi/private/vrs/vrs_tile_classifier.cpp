/*
 * Sorts texels into three shading rates by fixed limits and reduces them to one rate per tile, on
 * the CPU. The two steps pull in opposite directions: within a texel the coarser of its two rates
 * wins, while within a tile the finest texel wins, so a single 1x1 texel keeps its whole tile at
 * full rate. The report holds only counts; the rate of each tile is not kept.
 */
#include "engine/rhi/private/vrs/vrs_tile_classifier.h"

#include <algorithm>
#include <vector>

namespace kavo::rhi {
namespace {

constexpr ShadingRate kFull{1, 1};
constexpr ShadingRate kHalf{2, 2};
constexpr ShadingRate kQuarter{4, 4};

// Both limits are inclusive: with 50 and 150, a value of 50 gives 1x1, 150 gives 2x2 and anything
// above gives 4x4.
ShadingRate RateFor(float value, float fullLimit, float halfLimit) {
    if (value <= fullLimit) {
        return kFull;
    }
    return value <= halfLimit ? kHalf : kQuarter;
}

}  // namespace

int ShadingRateRank(ShadingRate rate) {
    const std::uint32_t area = rate.width * rate.height;
    switch (area) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 4:
            return rate.width == 2 ? 2 : 1;  // 1x4 and 4x1 are not attachment rates; count them with the halves
        case 8:
            return 3;
        default:
            return 4;
    }
}

// For example, 20 and 20 give 1x1 and 4x4, so the texel becomes 4x4; 100 and 0 give 2x2 and 1x1,
// so it becomes 2x2.
ShadingRate ClassifyVRSTexel(float first, float second) {
    const ShadingRate fromFirst = RateFor(first, 50.0f, 150.0f);
    const ShadingRate fromSecond = RateFor(second, 4.0f, 16.0f);
    return ShadingRateRank(fromSecond) > ShadingRateRank(fromFirst) ? fromSecond : fromFirst;
}

VRSTileReport ClassifyVRSTiles(std::span<const float> first, std::span<const float> second, std::uint32_t width,
                               std::uint32_t height, std::uint32_t tileSize) {
    VRSTileReport report;
    // Inputs may be longer than the grid but not shorter; a rejected call returns a report of
    // zeros. Widening to size_t keeps the product from wrapping at 32 bits.
    if (tileSize == 0 || width == 0 || height == 0 || first.size() < std::size_t{width} * height ||
        second.size() < std::size_t{width} * height) {
        return report;
    }
    report.columns = (width + tileSize - 1) / tileSize;
    report.rows = (height + tileSize - 1) / tileSize;
    report.tiles = report.columns * report.rows;
    for (std::uint32_t tileY = 0; tileY < report.rows; ++tileY) {
        for (std::uint32_t tileX = 0; tileX < report.columns; ++tileX) {
            // Starts at the coarsest rate, so that texels can only make the tile finer.
            ShadingRate tile = kQuarter;
            const std::uint32_t yEnd = std::min(height, (tileY + 1) * tileSize);
            const std::uint32_t xEnd = std::min(width, (tileX + 1) * tileSize);
            // The break below leaves just the current row, so this condition ends the remaining
            // rows once the tile is 1x1, the finest rate there is.
            for (std::uint32_t y = tileY * tileSize; y < yEnd && !(tile == kFull); ++y) {
                for (std::uint32_t x = tileX * tileSize; x < xEnd; ++x) {
                    const std::size_t i = std::size_t{y} * width + x;
                    const ShadingRate texel = ClassifyVRSTexel(first[i], second[i]);
                    if (ShadingRateRank(texel) < ShadingRateRank(tile)) {
                        tile = texel;
                    }
                    if (tile == kFull) {
                        break;
                    }
                }
            }
            report.coarseTiles += tile == kFull ? 0 : 1;
        }
    }
    return report;
}

// With 16-texel tiles this gives 4 columns and 3 rows, the last row only 4 texels high. The top
// tiles contain row 0 at 20, which is 1x1; from row 16 on the values exceed 188, so the other
// tiles stay 4x4 and 8 of 12 count as coarse.
VRSTileReport ClassifyVRSSample() {
    constexpr std::uint32_t kWidth = 64;
    constexpr std::uint32_t kHeight = 36;
    std::vector<float> first(std::size_t{kWidth} * kHeight);
    const std::vector<float> second(first.size(), 0.0f);
    for (std::uint32_t row = 0; row < kHeight; ++row) {
        const float value = 20.0f + 380.0f * static_cast<float>(row) / static_cast<float>(kHeight);
        std::fill_n(first.begin() + std::ptrdiff_t{row} * kWidth, kWidth, value);
    }
    return ClassifyVRSTiles(first, second, kWidth, kHeight, 16);
}

}  // namespace kavo::rhi
