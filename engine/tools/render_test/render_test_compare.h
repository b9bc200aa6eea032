#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tools/render_test/render_test_config.h"

namespace kavo::tools {

/// The outcome of one render-test scenario.
struct RenderTestResult {
    std::string name;
    bool captured = false;       // the frame was written to its PNG
    bool hasBaseline = false;    // a baseline was found and compared
    std::uint32_t totalPixels = 0;
    std::uint32_t diffPixels = 0;  // pixels whose delta exceeds maxPixelDelta
    std::uint32_t maxDelta = 0;    // largest per-pixel delta
    double meanDelta = 0.0;        // sum of per-pixel deltas / totalPixels
    std::uint32_t diffRegions = 0;  // 16 x 16 regions judged different
    bool passed = true;
    std::string message;           // why it failed
};

/// Compares two width x height RGBA images pixel by pixel: a pixel's delta is
/// its largest colour-channel difference (alpha never counts); pixels over
/// maxPixelDelta differ; the comparison passes while the share of differing
/// pixels (percent, single precision) is at most maxPercentDiff. Writes the
/// diff image to diffPath unless it is empty: differing pixels magenta
/// (brighter with the delta), the rest the capture at a third of its
/// brightness. Both buffers must hold width x height x 4 bytes, else the
/// result fails with a size message and nothing is read; zero pixels compare
/// as equal with no diff image.
[[nodiscard]] RenderTestResult CompareImages(const std::string& name, const std::vector<std::uint8_t>& current,
                                             const std::vector<std::uint8_t>& baseline, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t maxPixelDelta, float maxPercentDiff,
                                             const std::string& diffPath);

/// Judges a comparison made by CompareImages region by region as well, with
/// the rule the engine's picture tests share (engine/tools/render_test/
/// region_compare.h): a 16 x 16 region differs when more than
/// maxRegionDiffPercent of its pixels differ by more than maxPixelDelta, and
/// the scenario fails when more than maxDiffRegions regions do. A whole-picture
/// share alone lets a small object vanish. Sets diffRegions; a failure clears
/// passed and adds its reason to the message. Results without a pixel
/// comparison (sizes that do not match) are left as they are.
void JudgeRegions(RenderTestResult& result, const std::vector<std::uint8_t>& current,
                  const std::vector<std::uint8_t>& baseline, std::uint32_t width, std::uint32_t height,
                  std::uint32_t maxPixelDelta, std::uint32_t maxDiffRegions, float maxRegionDiffPercent);

/// Judges a capture against its baseline as a render-test run does: the
/// whole-picture comparison (with its diff image, unless diffPath is empty),
/// then the regions, under the scenario's own region limits where it sets
/// them and the configuration's otherwise. One place for the rule, so a check
/// of stored pictures against changed baselines judges exactly as the run.
[[nodiscard]] RenderTestResult JudgeCapture(const RenderTestScenario& scenario, const RenderTestConfig& config,
                                            const std::vector<std::uint8_t>& current,
                                            const std::vector<std::uint8_t>& baseline, std::uint32_t width,
                                            std::uint32_t height, const std::string& diffPath);

}  // namespace kavo::tools
