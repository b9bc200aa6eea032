#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace kavo::tools {

/// One scripted scenario of a render-test run; defaults are those of a
/// scenario object without keys.
struct RenderTestScenario {
    std::string name;
    glm::vec3 cameraPos{0.0f, 2.0f, 5.0f};  // world units
    float cameraYaw = 0.0f;                 // radians; 0 looks along +z
    float cameraPitch = 0.0f;               // radians; positive looks down
    float sunElevDeg = 30.0f;
    float sunAzimDeg = 45.0f;
    float sunIntensity = 5.0f;
    float fovDeg = 60.0f;                    // vertical
    std::uint32_t warmupFrames = 0;          // 0: the configuration's count
    std::vector<std::string> commands;       // console lines run before the frames
    std::string screenshotName;              // capture file inside outputDir; name + ".png" when absent
    std::string baselinePath;                // explicit baseline file; empty: baselineDir / screenshotName
    std::optional<std::uint32_t> maxDiffRegions;  // replaces the configuration's limit for this scenario
    std::optional<float> maxRegionDiffPercent;    // replaces the configuration's limit for this scenario
};

/// A render-test run: folders, limits and scenarios.
struct RenderTestConfig {
    std::string outputDir = "tests/render/output";
    std::string baselineDir = "tests/render/baselines";
    std::string diffDir = "tests/render/diffs";
    std::uint32_t warmupFrames = 8;
    std::uint32_t maxPixelDelta = 8;   // largest per-pixel delta that still counts as equal
    float maxPercentDiff = 0.5f;       // largest share of differing pixels that passes, percent
    /// Regions (16 x 16 pixels) that may differ. Strict: the software device
    /// renders the same picture bit for bit, so no object may go missing.
    std::uint32_t maxDiffRegions = 0;
    /// Share of one region's pixels, percent, that may differ before the
    /// region counts as different (edge rounding, not an object).
    float maxRegionDiffPercent = 2.0f;
    std::vector<RenderTestScenario> scenarios;
};

/// Fills config (which must hold the defaults) from the JSON file at path.
/// Never throws: an unreadable file, malformed JSON, a missing scenario
/// array, a key of the wrong JSON type, a number that does not fit its field
/// or a filesystem error give false with a message naming the file, key or
/// path. Folder keys that are not absolute ("/...") are resolved against the
/// configuration file's folder. "maxDiffRegions" and "maxRegionDiffPercent"
/// are read at the top level and, as per-scenario limits, in a scenario.
[[nodiscard]] bool LoadRenderTestConfig(const std::string& path, RenderTestConfig& config, std::string& error);

/// True for a plain file name: not "." or "..", no '/' or '\\'. The empty
/// name is allowed.
[[nodiscard]] bool IsPlainFileName(const std::string& name);

}  // namespace kavo::tools
