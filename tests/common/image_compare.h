#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/tools/render_test/region_compare.h"

namespace kavo::test {

/// An 8-bit RGBA image read from a PNG.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows top first, 4 bytes per pixel
};

/// Reads a PNG; an empty image when it cannot be read.
RgbaImage LoadPng(const std::filesystem::path& path);

/// Writes an RGBA image as a PNG (creating parent folders); false on failure.
bool WritePng(const std::filesystem::path& path, const RgbaImage& image);

/// Edge of the square regions a picture is judged by, in pixels: the rule the
/// render-test harness judges by too.
inline constexpr int kCompareRegionSize = static_cast<int>(tools::kCompareRegionSize);
/// Share of a region's pixels that may be off by more than the threshold:
/// room for the rasteriser's rounding along edges, not for an object, a
/// shadow or a colour.
inline constexpr double kCompareRegionTolerance = tools::kCompareRegionTolerancePercent / 100.0;

/// How far two images differ, over the whole picture and region by region.
struct ImageDifference {
    bool sameSize = false;
    double meanAbsolute = 0.0;  // over every channel, 0..255
    double fractionOver = 0.0;  // pixels with a channel differing by more than the threshold
    int failedRegions = 0;      // regions with more than the tolerated share of such pixels
    int worstRegionX = -1;      // pixel origin of the region with the largest share
    int worstRegionY = -1;
    double worstRegionFraction = 0.0;

    /// Same size and no region over its tolerance.
    [[nodiscard]] bool Matches() const { return sameSize && failedRegions == 0; }
    /// One line for a failure message.
    [[nodiscard]] std::string Describe() const;
};

/// Compares channel by channel; threshold is the largest per-channel
/// difference (0..255) a pixel may show and still count as equal.
ImageDifference CompareImages(const RgbaImage& a, const RgbaImage& b, int threshold);

/// Compares a capture with a stored baseline. With KAVO_UPDATE_BASELINES=1 in
/// the environment the capture becomes the baseline instead (and the
/// comparison passes).
ImageDifference CompareWithBaseline(const std::filesystem::path& capture, const std::filesystem::path& baseline,
                                    int threshold);

}  // namespace kavo::test
