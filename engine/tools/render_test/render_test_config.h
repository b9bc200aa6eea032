#pragma once

#include <cstdint>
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
};

/// A render-test run: folders, limits and scenarios.
struct RenderTestConfig {
    std::string outputDir = "tests/render/output";
    std::string baselineDir = "tests/render/baselines";
    std::string diffDir = "tests/render/diffs";
    std::uint32_t warmupFrames = 8;
    std::uint32_t maxPixelDelta = 8;   // largest per-pixel delta that still counts as equal
    float maxPercentDiff = 0.5f;       // largest share of differing pixels that passes, percent
    std::vector<RenderTestScenario> scenarios;
};

/// Fills config (which must hold the defaults) from the JSON file at path.
/// Never throws: an unreadable file, malformed JSON, a missing scenario
/// array, a key of the wrong JSON type, a number that does not fit its field
/// or a filesystem error give false with a message naming the file, key or
/// path. Folder keys that are not absolute ("/...") are resolved against the
/// configuration file's folder.
[[nodiscard]] bool LoadRenderTestConfig(const std::string& path, RenderTestConfig& config, std::string& error);

/// True for a plain file name: not "." or "..", no '/' or '\\'. The empty
/// name is allowed.
[[nodiscard]] bool IsPlainFileName(const std::string& name);

}  // namespace kavo::tools
