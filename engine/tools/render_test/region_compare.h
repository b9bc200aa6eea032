#pragma once

// The rule every picture comparison of the engine and its tests shares: a
// picture is judged in square regions, so a missing object, shadow or colour
// fails however small its share of the whole picture, while the rasteriser's
// rounding along an edge (a few pixels of a region) does not. Header-only so
// that the test fixtures, which must not link the tools library, use the
// very same code.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kavo::tools {

/// Edge of the square regions a picture is judged by, in pixels.
inline constexpr std::uint32_t kCompareRegionSize = 16;
/// Share of a region's pixels, in percent, that may differ before the region
/// counts as different: room for edge rounding, not for an object.
inline constexpr float kCompareRegionTolerancePercent = 2.0f;

/// How two images differ region by region.
struct RegionDifference {
    std::uint32_t regionsX = 0;       // regions across (the last one may be narrower)
    std::uint32_t regionsY = 0;       // regions down
    std::uint32_t diffPixels = 0;     // pixels whose delta exceeds the limit
    std::uint32_t failedRegions = 0;  // regions with more than the tolerated share of such pixels
    std::uint32_t worstRegionX = 0;   // pixel origin of the region with the largest share
    std::uint32_t worstRegionY = 0;
    double worstRegionShare = 0.0;    // 0..1
    std::uint64_t channelDeltaSum = 0;  // sum of absolute differences over the compared channels
};

/// Compares two width x height RGBA images (4 bytes per pixel, rows top
/// first; both must hold width x height x 4 bytes). A pixel's delta is its
/// largest channel difference over R, G, B (and A when compareAlpha); a pixel
/// differs when its delta exceeds maxPixelDelta; a region fails when more
/// than regionTolerancePercent of its pixels differ.
[[nodiscard]] inline RegionDifference CompareRegions(const std::uint8_t* a, const std::uint8_t* b,
                                                     std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t maxPixelDelta, float regionTolerancePercent,
                                                     bool compareAlpha) {
    RegionDifference result;
    result.regionsX = (width + kCompareRegionSize - 1) / kCompareRegionSize;
    result.regionsY = (height + kCompareRegionSize - 1) / kCompareRegionSize;
    const std::size_t channels = compareAlpha ? 4 : 3;
    std::vector<std::uint32_t> regionOver(static_cast<std::size_t>(result.regionsX) * result.regionsY, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t rowRegion = static_cast<std::size_t>(y / kCompareRegionSize) * result.regionsX;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t p = (static_cast<std::size_t>(y) * width + x) * 4;
            std::uint32_t delta = 0;
            for (std::size_t c = 0; c < channels; ++c) {
                const auto d = static_cast<std::uint32_t>(std::abs(int(a[p + c]) - int(b[p + c])));
                result.channelDeltaSum += d;
                delta = std::max(delta, d);
            }
            if (delta > maxPixelDelta) {
                ++result.diffPixels;
                ++regionOver[rowRegion + x / kCompareRegionSize];
            }
        }
    }
    for (std::size_t r = 0; r < regionOver.size(); ++r) {
        const std::uint32_t originX = static_cast<std::uint32_t>(r % result.regionsX) * kCompareRegionSize;
        const std::uint32_t originY = static_cast<std::uint32_t>(r / result.regionsX) * kCompareRegionSize;
        const std::uint32_t pixels =
            std::min(kCompareRegionSize, width - originX) * std::min(kCompareRegionSize, height - originY);
        const double share = static_cast<double>(regionOver[r]) / pixels;
        // Compared without a division, so 2% of a 256-pixel region lets 5
        // pixels differ and not 6, and 1 of 50 is exactly at 2%.
        if (static_cast<double>(regionOver[r]) * 100.0 > static_cast<double>(regionTolerancePercent) * pixels) {
            ++result.failedRegions;
        }
        if (share > result.worstRegionShare) {
            result.worstRegionShare = share;
            result.worstRegionX = originX;
            result.worstRegionY = originY;
        }
    }
    return result;
}

}  // namespace kavo::tools
