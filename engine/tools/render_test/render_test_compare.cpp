/*
 * Judges a captured RGBA picture against its baseline in two passes over the same buffers. The
 * first takes per-pixel deltas, decides by the share of differing pixels and may write a diff
 * image. The second counts failed square regions and can only turn a pass into a failure. It must
 * run second, because it extends the message and pass flag the first one left and quotes its
 * largest delta.
 */
#include "engine/tools/render_test/render_test_compare.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "engine/core/image/png_encoder.h"
#include "engine/core/platform/platform_file.h"
#include "engine/tools/render_test/region_compare.h"

namespace kavo::tools {

RenderTestResult CompareImages(const std::string& name, const std::vector<std::uint8_t>& current,
                               const std::vector<std::uint8_t>& baseline, std::uint32_t width, std::uint32_t height,
                               std::uint32_t maxPixelDelta, float maxPercentDiff, const std::string& diffPath) {
    RenderTestResult result;
    result.name = name;
    result.captured = true;
    result.hasBaseline = true;
    result.totalPixels = width * height;
    if (current.size() != baseline.size()) {
        result.passed = false;
        result.message = fmt::format("size mismatch: current={} baseline={}", current.size(), baseline.size());
        return result;
    }
    // The buffers must cover the stated size before a byte is read.
    const std::uint64_t expected = static_cast<std::uint64_t>(width) * height * 4;
    if (current.size() != expected) {
        result.passed = false;
        result.message = fmt::format("size mismatch: current={} baseline={} expected={} ({}x{})", current.size(),
                                     baseline.size(), expected, width, height);
        return result;
    }
    if (expected == 0) {
        // passed keeps its default of true. Going on would divide by a pixel count of zero.
        return result;  // nothing to differ: equal, and no diff image
    }

    std::vector<std::uint8_t> diff(current.size());
    // 64 bits wide, since at 255 per pixel a 32-bit sum could overflow beyond 16843009 pixels.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < current.size(); i += 4) {
        std::uint32_t delta = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            delta = std::max(delta, static_cast<std::uint32_t>(std::abs(int(current[i + c]) - int(baseline[i + c]))));
        }
        sum += delta;
        result.maxDelta = std::max(result.maxDelta, delta);
        if (delta > maxPixelDelta) {
            ++result.diffPixels;
            // Scaled by four so that small deltas show: 10 gives 40, 63 gives 252, and from 64 on
            // the value is held at 255 instead of wrapping in the byte.
            const auto v = static_cast<std::uint8_t>(std::min(4u * delta, 255u));
            diff[i] = v;
            diff[i + 1] = 0;
            diff[i + 2] = v;
        } else {
            diff[i] = static_cast<std::uint8_t>(current[i] / 3);
            diff[i + 1] = static_cast<std::uint8_t>(current[i + 1] / 3);
            diff[i + 2] = static_cast<std::uint8_t>(current[i + 2] / 3);
        }
        // Opaque whatever the capture's alpha was, so the diff image can be viewed as it is.
        diff[i + 3] = 255;
    }
    const auto pixels = static_cast<std::uint64_t>(width) * height;
    result.meanDelta = static_cast<double>(sum) / static_cast<double>(pixels);
    const float percent = static_cast<float>(result.diffPixels) * 100.0f / static_cast<float>(pixels);
    // A share exactly at the limit passes: 100 differing pixels of 100 x 100 are 1%, which a limit
    // of 1 accepts.
    result.passed = maxPercentDiff >= percent;
    if (!result.passed) {
        result.message = fmt::format("{:f}% pixels differ (limit {:f}%), max delta {}", percent, maxPercentDiff,
                                     result.maxDelta);
    }
    if (!diffPath.empty()) {
        std::error_code ec;
        const std::filesystem::path parent = std::filesystem::path(diffPath).parent_path();
        if (!parent.empty()) {
            // A failure here sets ec, which skips the diff image below but leaves the verdict as
            // it is.
            std::filesystem::create_directories(parent, ec);
        }
        // A diff the encoder cannot take (too large) or that cannot be
        // written is left out.
        if (!ec) {
            const std::string png = core::EncodePng(diff.data(), width, height);
            if (!png.empty()) {
                (void)pal::WriteFile(diffPath, png);
            }
        }
    }
    return result;
}

void JudgeRegions(RenderTestResult& result, const std::vector<std::uint8_t>& current,
                  const std::vector<std::uint8_t>& baseline, std::uint32_t width, std::uint32_t height,
                  std::uint32_t maxPixelDelta, std::uint32_t maxDiffRegions, float maxRegionDiffPercent) {
    // The same size rule as in CompareImages, repeated because CompareRegions gets bare pointers
    // and cannot check them. On this early return diffRegions stays as it was.
    const std::uint64_t expected = static_cast<std::uint64_t>(width) * height * 4;
    if (expected == 0 || current.size() != expected || baseline.size() != expected) {
        return;
    }
    // Alpha never takes part, as in the whole-picture delta.
    const RegionDifference regions = CompareRegions(current.data(), baseline.data(), width, height, maxPixelDelta,
                                                    maxRegionDiffPercent, false);
    // Stored before the limit is applied, so a passing result also reports how many regions
    // differed.
    result.diffRegions = regions.failedRegions;
    if (regions.failedRegions <= maxDiffRegions) {
        return;
    }
    // For example, a 16 x 16 object missing from a 1920 x 1080 picture is 256 of 2073600 pixels,
    // about 0.012%, yet when aligned to the grid it fills one of the 120 x 68 = 8160 regions
    // completely.
    const std::string reason = fmt::format(
        "{} of {} regions of {}x{} differ (limit {}, a region differs above {:f}% of its pixels); worst at ({}, {}) "
        "with {:.1f}%, max delta {}",
        regions.failedRegions, regions.regionsX * regions.regionsY, kCompareRegionSize, kCompareRegionSize,
        maxDiffRegions, maxRegionDiffPercent, regions.worstRegionX, regions.worstRegionY,
        regions.worstRegionShare * 100.0, result.maxDelta);
    // A passing comparison left no message, so the reason stands alone; after a failed one it is
    // appended, and both causes are reported.
    result.message = result.passed ? reason : result.message + "; " + reason;
    result.passed = false;
}

RenderTestResult JudgeCapture(const RenderTestScenario& scenario, const RenderTestConfig& config,
                              const std::vector<std::uint8_t>& current, const std::vector<std::uint8_t>& baseline,
                              std::uint32_t width, std::uint32_t height, const std::string& diffPath) {
    RenderTestResult result = CompareImages(scenario.name, current, baseline, width, height, config.maxPixelDelta,
                                            config.maxPercentDiff, diffPath);
    // value_or tests whether the scenario set a limit, not whether it is nonzero: a scenario limit
    // of 0 regions overrides a configured 3.
    JudgeRegions(result, current, baseline, width, height, config.maxPixelDelta,
                 scenario.maxDiffRegions.value_or(config.maxDiffRegions),
                 scenario.maxRegionDiffPercent.value_or(config.maxRegionDiffPercent));
    return result;
}

}  // namespace kavo::tools
