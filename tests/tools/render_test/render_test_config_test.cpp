/*
 * Checks how a JSON file becomes a RenderTestConfig: defaults, folder paths, number conversion,
 * limits per scenario and error texts. The fixture's Load writes the JSON into a temporary folder,
 * resets the members and calls the loader, after which a test reads config or error. Cases that
 * need a missing file, a folder or a bare file name call the loader directly. The last test covers
 * the file name rule and needs no fixture.
 */
#include "engine/tools/render_test/render_test_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

using tools::RenderTestConfig;
using tools::RenderTestScenario;

// GoogleTest builds a new fixture object for each test, so the folder and the members are not
// shared between tests. Within one test each Load replaces config, so references into
// config.scenarios are valid only until the next call.
class RenderTestConfigTest : public ::testing::Test {
protected:
    /// Writes the JSON beside a "cfg" folder and loads it.
    bool Load(const std::string& json, const std::string& relative = "cfg/rt.json") {
        // With the file in "cfg", a value such as "../out" still resolves to a place inside the
        // temporary folder.
        const std::filesystem::path file = dir.Path() / relative;
        WriteTestFile(file, json);
        // Tests call Load repeatedly. Without the reset, a value or message left by an earlier
        // call could satisfy the checks of a later one.
        config = RenderTestConfig{};
        error.clear();
        path = file.string();
        return tools::LoadRenderTestConfig(path, config, error);
    }
    TempDir dir;
    RenderTestConfig config;
    std::string error;
    std::string path;
};

TEST_F(RenderTestConfigTest, DefaultsAndScenarioDefaults) {
    ASSERT_TRUE(Load(R"({"scenarios": []})")) << error;
    EXPECT_EQ(config.outputDir, "tests/render/output");
    EXPECT_EQ(config.baselineDir, "tests/render/baselines");
    EXPECT_EQ(config.diffDir, "tests/render/diffs");
    EXPECT_EQ(config.warmupFrames, 8u);
    EXPECT_EQ(config.maxPixelDelta, 8u);
    EXPECT_EQ(config.maxPercentDiff, 0.5f);
    EXPECT_EQ(config.maxDiffRegions, 0u);
    EXPECT_EQ(config.maxRegionDiffPercent, 2.0f);
    EXPECT_TRUE(config.scenarios.empty());

    // The 7 is not an object, yet the load succeeds and the entry becomes a scenario of defaults.
    // Positions in config.scenarios therefore still match those in the JSON array.
    ASSERT_TRUE(Load(R"({"scenarios": [{"name": "sky"}, 7]})")) << error;
    ASSERT_EQ(config.scenarios.size(), 2u);
    const RenderTestScenario& sky = config.scenarios[0];
    // The screenshot name is the scenario name plus ".png", which is why the unnamed second
    // scenario ends up with ".png".
    EXPECT_EQ(sky.screenshotName, "sky.png");
    EXPECT_EQ(sky.cameraPos, glm::vec3(0.0f, 2.0f, 5.0f));
    EXPECT_EQ(sky.fovDeg, 60.0f);
    EXPECT_EQ(sky.sunElevDeg, 30.0f);
    EXPECT_EQ(sky.sunAzimDeg, 45.0f);
    EXPECT_EQ(sky.sunIntensity, 5.0f);
    // A scenario that gives no warm-up count holds 0; the loader does not copy the configuration's
    // 8 into it.
    EXPECT_EQ(sky.warmupFrames, 0u);
    EXPECT_TRUE(sky.baselinePath.empty());
    // An empty optional means the scenario gave no limit, which must stay distinct from an
    // explicit 0.
    EXPECT_FALSE(sky.maxDiffRegions.has_value());
    EXPECT_FALSE(sky.maxRegionDiffPercent.has_value());
    EXPECT_EQ(config.scenarios[1].name, "");
    EXPECT_EQ(config.scenarios[1].screenshotName, ".png");
}

// A position needs an array of at least three numbers. A shorter array or another type silently
// keeps the default (0, 2, 5), and a fourth element is ignored. A wrong element type among the
// three is an error instead, as the table of bad files shows.
TEST_F(RenderTestConfigTest, CameraPositionForms) {
    struct Case {
        const char* value;
        glm::vec3 expected;
    };
    const std::vector<Case> cases = {
        {"[1, 2]", {0.0f, 2.0f, 5.0f}},
        {"[1, 2, 3, 4]", {1.0f, 2.0f, 3.0f}},
        {"\"1 2 3\"", {0.0f, 2.0f, 5.0f}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(std::string(R"({"scenarios": [{"cameraPos": )") + c.value + "}]}")) << c.value << error;
        EXPECT_EQ(config.scenarios[0].cameraPos, c.expected) << c.value;
    }
}

// A relative folder is joined to the configuration file's own folder and then normalised: "../out"
// in "cfg/rt.json" loses the "cfg" part and becomes "out" under the root. An absolute path is
// kept.
TEST_F(RenderTestConfigTest, FolderPathRule) {
    struct Case {
        const char* file;
        const char* value;
        std::string expected;  // "" = inside the temp folder, see below
    };
    const std::string root = dir.Path().string();
    const std::vector<Case> cases = {
        {"cfg/rt.json", "out", root + "/cfg/out"},
        {"cfg/rt.json", "../out", root + "/out"},
        {"cfg/rt.json", "/abs/renders", "/abs/renders"},
        {"cfg/rt.json", "./a/./b", root + "/cfg/a/b"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(std::string(R"({"outputDir": ")") + c.value + R"(", "scenarios": []})", c.file)) << error;
        EXPECT_EQ(config.outputDir, c.expected) << c.value;
        EXPECT_EQ(config.baselineDir, "tests/render/baselines");  // defaults are never resolved
    }
    // A configuration file without a folder part keeps the value as written.
    RenderTestConfig bare;
    std::string bareError;
    // The bare name can only be opened from the temporary folder, so the working directory is
    // switched for a moment. It belongs to the whole process and is put back before the last
    // check. The load is checked with EXPECT, not ASSERT, since a fatal failure would return
    // before the restore.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    WriteTestFile(dir.Path() / "bare.json", R"({"diffDir": "d/../e", "scenarios": []})");
    EXPECT_TRUE(tools::LoadRenderTestConfig("bare.json", bare, bareError)) << bareError;
    std::filesystem::current_path(previous);
    EXPECT_EQ(bare.diffDir, "d/../e");
}

// Counts drop their fraction, so 3.9 becomes 3. For maxPixelDelta, -1 is accepted and wraps to
// 4294967295, a limit that no difference between 8-bit channels can exceed; -2 is refused.
TEST_F(RenderTestConfigTest, NumbersAndTheirLimits) {
    ASSERT_TRUE(Load(R"({"warmupFrames": 3.9, "maxPixelDelta": -1, "maxPercentDiff": 1.25,
                          "scenarios": [{"warmupFrames": 2, "commands": ["r.sky 0", "r.cull 0"]}]})"))
        << error;
    EXPECT_EQ(config.warmupFrames, 3u);
    EXPECT_EQ(config.maxPixelDelta, 4294967295u);
    // 1.25 has an exact binary form, so comparing floats for equality holds here.
    EXPECT_EQ(config.maxPercentDiff, 1.25f);
    EXPECT_EQ(config.scenarios[0].warmupFrames, 2u);
    EXPECT_EQ(config.scenarios[0].commands, (std::vector<std::string>{"r.sky 0", "r.cull 0"}));
}

// The region limits: the configuration's for every scenario, a scenario's own
// in place of them.
TEST_F(RenderTestConfigTest, RegionLimitsAtTheTopAndPerScenario) {
    ASSERT_TRUE(Load(R"({"maxDiffRegions": 3, "maxRegionDiffPercent": 12.5,
                          "scenarios": [{"name": "a"}, {"name": "b", "maxDiffRegions": 0, "maxRegionDiffPercent": 0},
                                        {"name": "c", "maxDiffRegions": 7.8}]})"))
        << error;
    EXPECT_EQ(config.maxDiffRegions, 3u);
    EXPECT_EQ(config.maxRegionDiffPercent, 12.5f);
    ASSERT_EQ(config.scenarios.size(), 3u);
    EXPECT_FALSE(config.scenarios[0].maxDiffRegions.has_value());
    EXPECT_FALSE(config.scenarios[0].maxRegionDiffPercent.has_value());
    // Comparing with a filled optional proves that 0 was stored as a value; an empty optional
    // would not compare equal.
    EXPECT_EQ(config.scenarios[1].maxDiffRegions, std::optional<std::uint32_t>(0u));
    EXPECT_EQ(config.scenarios[1].maxRegionDiffPercent, std::optional<float>(0.0f));
    // Scenario "c" sets one limit and leaves the other empty, so the two are independent. Its 7.8
    // is cut to 7.
    EXPECT_EQ(config.scenarios[2].maxDiffRegions, std::optional<std::uint32_t>(7u));
    EXPECT_FALSE(config.scenarios[2].maxRegionDiffPercent.has_value());
}

// Every failure is a false result with a message naming the key or path;
// nothing throws.
TEST_F(RenderTestConfigTest, BadFilesGiveAMessageAndNoThrow) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Messages spell out the position of the bad value, such as "scenarios[0].commands[1]". The
    // numeric rows cover values that cannot be stored (1e20 as a 32-bit count, 1e300 as a float)
    // and shares just outside 0 to 100. Unlike maxPixelDelta, maxDiffRegions refuses -1.
    const std::vector<Case> cases = {
        {R"({"scenarios": [{"name": 5}]})", "scenarios[0].name: expected a string, got number"},
        {R"({"warmupFrames": "8", "scenarios": []})", "warmupFrames: expected a number, got string"},
        {R"({"scenarios": [{"commands": ["r.sky 0", 3]}]})", "scenarios[0].commands[1]: expected a string"},
        {R"({"scenarios": [{"commands": "r.sky 0"}]})", "scenarios[0].commands: expected an array"},
        {R"({"warmupFrames": 1e20, "scenarios": []})", "warmupFrames: 1e+20 is not a count"},
        {R"({"maxPixelDelta": -2, "scenarios": []})", "maxPixelDelta: -2 is not a count"},
        {R"({"scenarios": [{"warmupFrames": -3}]})", "scenarios[0].warmupFrames: -3 is not a count"},
        {R"({"maxPercentDiff": 1e300, "scenarios": []})", "maxPercentDiff: 1e+300 does not fit a 32-bit float"},
        {R"({"maxDiffRegions": -1, "scenarios": []})", "maxDiffRegions: -1 is not a count"},
        {R"({"maxRegionDiffPercent": 100.5, "scenarios": []})", "maxRegionDiffPercent: 100.5 is not a share from 0 to 100"},
        {R"({"scenarios": [{"maxRegionDiffPercent": -0.1}]})",
         "scenarios[0].maxRegionDiffPercent: -0.1 is not a share from 0 to 100"},
        {R"({"scenarios": [{"maxDiffRegions": "2"}]})", "scenarios[0].maxDiffRegions: expected a number, got string"},
        {R"({"scenarios": [{"cameraPos": [1, "x", 3]}]})", "scenarios[0].cameraPos[1]: expected a number"},
        {R"({"outputDir": 4, "scenarios": []})", "outputDir: expected a string, got number"},
        {R"({"scenarios": {}})", "scenarios array missing"},
        {R"([1, 2])", "scenarios array missing"},
        {R"({"scenarios": [)", "JSON parse error: "},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Load(c.json)) << c.json;
        // A substring is enough because the parse error row gives only the fixed start of its
        // message.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.json << " -> " << error;
    }
    RenderTestConfig missing;
    EXPECT_FALSE(tools::LoadRenderTestConfig((dir.Path() / "none.json").string(), missing, error));
    EXPECT_EQ(error, "Could not open " + (dir.Path() / "none.json").string());
    // A folder must be reported just like a missing file, although some platforms let a folder be
    // opened as a stream.
    EXPECT_FALSE(tools::LoadRenderTestConfig(dir.Path().string(), missing, error));
    EXPECT_EQ(error, "Could not open " + dir.Path().string());
}

// Both kinds of slash are refused on any platform, as are the names "." and "..", while dots
// inside a name are fine ("a..b"). The empty string passes, so a caller that needs a name has to
// test for that separately.
TEST(RenderTestFileNames, PlainNamesOnly) {
    for (const char* name : {"", "sky", "sky.png", "a..b", ".png"}) {
        EXPECT_TRUE(tools::IsPlainFileName(name)) << name;
    }
    for (const char* name : {".", "..", "../x", "a/b", "a\\b", "/etc/passwd"}) {
        EXPECT_FALSE(tools::IsPlainFileName(name)) << name;
    }
}

}  // namespace
}  // namespace kavo::test
