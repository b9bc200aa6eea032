// The windowed engine under Xvfb: window, renderer on lavapipe, frames, and a
// clean shutdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

// A windowed engine on lavapipe with the validation layer under the
// sanitizers takes tens of seconds on a loaded machine.
constexpr int kWindowedTimeoutMs = 240000;

TEST(EngineWindowTest, OpensWindowRendersFramesAndShutsDownInOrder) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    // Validation through the engine's own switch; the tier switches
    // screen-space reflections off through its "r.ssr 0" and the flag.
    const ProcessResult r = install.Run({"--frames=20", "--mobile-tier=MED", "--vulkan-validation", "--exec=r.ssr"},
                                        {.timeoutMs = kWindowedTimeoutMs});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    std::size_t pos = 0;
    for (const char* line : {"[PAL] Window created: ", "(Vulkan: yes)",
                             "[Rendering] Vulkan validation on: its messages go to the log",
                             "[Rendering] Renderer initialized (Vulkan)", "[Rendering] Mobile render tier Medium: scale ",
                             ", ssr false, ", "[App] Entering main loop\n", "[App] --exec: r.ssr -> r.ssr = 0",
                             "[App] --frames limit reached (20)", "[Rendering] Renderer shut down",
                             "[Core] Window destroyed", "[App] Engine shutdown complete"}) {
        const std::size_t found = log.find(line, pos);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        pos = found;
    }
    ExpectValidationClean(log);
    EXPECT_EQ(log.find("Vulkan error"), std::string::npos);
}

TEST(EngineWindowTest, UnknownMobileTierWarnsAndRunsDesktopSettings) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    const ProcessResult r = install.Run({"--frames=2", "--mobile-tier=ultra"}, {.timeoutMs = kWindowedTimeoutMs});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    // Validation stays off without --vulkan-validation or VK_INSTANCE_LAYERS.
    EXPECT_EQ(log.find("Vulkan validation on"), std::string::npos);
    EXPECT_NE(log.find("[warning] [App] --mobile-tier=ultra: expected low|medium|high|off — ignored"),
              std::string::npos);
    EXPECT_EQ(log.find("Mobile render tier"), std::string::npos);
}

// lavapipe is a software device: without --mobile-tier the engine starts it
// at the low tier and says so in one line; a named tier, "off" included, wins.
TEST(EngineWindowTest, ASoftwareDeviceStartsAtTheLowTierUnlessTheCommandLineNamesOne) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    const struct {
        std::vector<std::string> tierArgs;
        bool softwareTier;
        const char* renderScaleReply;
    } cases[] = {
        {{}, true, "r.renderScale = 0.500000"},
        {{"--mobile-tier=off"}, false, "r.renderScale = 1.000000"},
        {{"--mobile-tier=high"}, false, "r.renderScale = 1.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tierArgs.empty() ? "no --mobile-tier" : c.tierArgs.front());
        EngineInstall install;
        std::vector<std::string> args = {"--frames=3", "--exec=r.renderScale;r.bloom"};
        args.insert(args.end(), c.tierArgs.begin(), c.tierArgs.end());
        const ProcessResult r = install.Run(args, {.timeoutMs = kWindowedTimeoutMs});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string log = install.ReadLog();
        // One line names what the device starts without: the renderer's own
        // choices, then the tier's.
        const std::string line =
            "[Rendering] Software Vulkan device: costly effects start off (r.rt.ao, r.rt.shadows, r.rt.reflections, "
            "r.rt.gi, r.aurora.probes, r.aurora.upsample; each command with 1 switches it on); "
            "starts at the Low mobile render tier (render scale 0.50 without the "
            "upscaler, 512 px shadows, the lite scene shader; off: Aurora GI, bloom, TAA, SSR, god rays, aerial "
            "perspective and the post effects (SSAO among them)); --mobile-tier=off keeps the desktop settings, and "
            "an r.* command switches its own effect back (SSAO and the shadow size have none)\n";
        EXPECT_EQ(log.find(line) != std::string::npos, c.softwareTier) << log;
        EXPECT_EQ(log.find("[Rendering] Mobile render tier Low: ") != std::string::npos, c.softwareTier) << log;
        EXPECT_NE(log.find(std::string("[App] --exec: r.renderScale -> ") + c.renderScaleReply), std::string::npos)
            << log;
        EXPECT_NE(log.find(c.softwareTier ? "[App] --exec: r.bloom -> r.bloom = 0" : "[App] --exec: r.bloom -> r.bloom = 1"),
                  std::string::npos)
            << log;
    }
}

}  // namespace
}  // namespace kavo::test


namespace kavo::test {
namespace {

// Runs a project whose start-up scene holds the given entities over the
// engine's own ground plane and returns the capture of its last frame. The
// project switches the ray-traced AO and sun shadows off: the baseline shows
// the raster ones.
RgbaImage RunProjectScene(const std::string& entities) {
    EngineInstall install;
    WriteTestFile(install.Dir() / "p" / "demo.kavoproj",
                  R"({"name": "Demo", "settings": {"startupScene": "p/demo.kavoscene",
                                                   "startupCommands": ["r.rt.ao 0", "r.rt.shadows 0", "r.rt.reflections 0"]}})");
    WriteTestFile(install.Dir() / "p" / "demo.kavoscene", R"({"version": 2, "entities": [)" + entities + "]}");
    const ProcessResult r =
        install.Run({"--project=p/demo.kavoproj", "--frames=3", "--screenshot=shot.png", "--mobile-tier=low"},
                    {.timeoutMs = kWindowedTimeoutMs, .extraEnv = {kValidationLayerEnv}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    const std::size_t loaded = log.find("[App] Scene 'p/demo.kavoscene' loaded");
    const std::size_t limit = log.find("[App] --frames limit reached (3)");
    const std::size_t wrote = log.find("[App] --screenshot: wrote shot.png");
    EXPECT_NE(loaded, std::string::npos) << log;
    EXPECT_NE(wrote, std::string::npos) << log;
    EXPECT_LT(loaded, wrote);
    EXPECT_LT(wrote, limit);
    ExpectValidationClean(log);
    return LoadPng(install.Dir() / "shot.png");
}

// The capture matches its baseline region by region, and the same scene
// without its crate does not: the baseline holds the crate, so a crate that
// is not drawn fails.
TEST(EngineWindowTest, ProjectSceneIsDrawnAndCapturedAfterTheLastFrame) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    const std::filesystem::path baseline =
        std::filesystem::path(std::getenv("KAVO_SOURCE_DIR")) / "tests/app/baselines/project_scene_crate.png";
    TempDir dir;
    const RgbaImage shot = RunProjectScene(R"(
        {"Name": "Crate", "Transform": {"position": [0, 1, 3], "rotation": [1, 0, 0, 0], "scale": [2, 2, 2]},
         "MeshComponent": {"meshID": 0, "materialID": 0, "visible": true, "useLightmap": false}})");
    ASSERT_GT(shot.width, 0);
    ASSERT_TRUE(WritePng(dir.Path() / "shot.png", shot));
    const ImageDifference withCrate = CompareWithBaseline(dir.Path() / "shot.png", baseline, 8);
    EXPECT_TRUE(withCrate.Matches()) << withCrate.Describe();

    const RgbaImage empty = RunProjectScene("");
    const ImageDifference withoutCrate = CompareImages(empty, LoadPng(baseline), 8);
    EXPECT_TRUE(withoutCrate.sameSize);
    EXPECT_FALSE(withoutCrate.Matches()) << "the baseline does not show the crate";
}

}  // namespace
}  // namespace kavo::test


namespace kavo::test {
namespace {

// A cube, a sphere and a sun over the engine's own ground plane, seen by the
// engine's default camera. The variants each change one thing the picture
// must show.
std::string FirstPictureScene(const char* cube, const char* sphere, const char* sunDirection) {
    return std::string(R"({"version": 2, "entities": [)") + cube + sphere +
           R"({"Name": "Sun", "Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
   "DirectionalLight": {"direction": )" +
           sunDirection + R"(, "color": [1.0, 0.95, 0.85], "intensity": 2.0, "castShadows": true}}]})";
}

constexpr const char* kCube = R"(
  {"Name": "Cube", "Transform": {"position": [-2, 1, 3], "rotation": [1, 0, 0, 0], "scale": [2, 2, 2]},
   "MeshComponent": {"meshID": 0, "materialID": 0, "visible": true, "useLightmap": false},
   "MaterialParams": {"baseColor": [0.8, 0.25, 0.2, 1], "metallic": 0, "roughness": 0.6, "ao": 1,
                      "emissive": [0, 0, 0]}},)";
constexpr const char* kBlueCube = R"(
  {"Name": "Cube", "Transform": {"position": [-2, 1, 3], "rotation": [1, 0, 0, 0], "scale": [2, 2, 2]},
   "MeshComponent": {"meshID": 0, "materialID": 0, "visible": true, "useLightmap": false},
   "MaterialParams": {"baseColor": [0.2, 0.25, 0.8, 1], "metallic": 0, "roughness": 0.6, "ao": 1,
                      "emissive": [0, 0, 0]}},)";
constexpr const char* kSphere = R"(
  {"Name": "Sphere", "Transform": {"position": [2.5, 1, 4], "rotation": [1, 0, 0, 0], "scale": [2, 2, 2]},
   "MeshComponent": {"meshID": 2, "materialID": 0, "visible": true, "useLightmap": false}},)";
constexpr const char* kSun = "[0.5, 0.75, -0.4]";
constexpr const char* kOtherSun = "[-0.6, 0.5, 0.3]";

/// Renders the scene in the engine with validation (ray-traced AO and sun
/// shadows off: the baseline shows the raster ones) and compares the capture
/// with the first-picture baseline.
ImageDifference RenderFirstPicture(const std::string& scene, const char* captureName) {
    EngineInstall install;
    WriteTestFile(install.Dir() / "p" / "first.kavoproj",
                  R"({"name": "First", "settings": {"startupScene": "p/first.kavoscene",
                                                    "startupCommands": ["r.rt.ao 0", "r.rt.shadows 0", "r.rt.reflections 0"]}})");
    WriteTestFile(install.Dir() / "p" / "first.kavoscene", scene);
    // The baseline shows the desktop settings, not the software device's tier.
    const ProcessResult r = install.Run({"--project=p/first.kavoproj", "--frames=10", "--mobile-tier=off",
                                         "--screenshot=out.png"},
                                        {.timeoutMs = kWindowedTimeoutMs,
                                         .extraEnv = {kValidationLayerEnv}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    ExpectValidationClean(log);
    const std::filesystem::path baseline =
        std::filesystem::path(std::getenv("KAVO_SOURCE_DIR")) / "tests/app/baselines/first_picture.png";
    if (std::string(captureName) == "right") {
        return CompareWithBaseline(install.Dir() / "out.png", baseline, 8);
    }
    return CompareImages(LoadPng(install.Dir() / "out.png"), LoadPng(baseline), 8);
}

TEST(EngineWindowTest, FirstPictureMatchesItsBaselineAndWrongPicturesDoNot) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    const ImageDifference right = RenderFirstPicture(FirstPictureScene(kCube, kSphere, kSun), "right");
    EXPECT_TRUE(right.Matches()) << right.Describe();
    struct Wrong {
        const char* name;
        std::string scene;
    };
    const Wrong wrongs[] = {
        {"without the sphere", FirstPictureScene(kCube, "", kSun)},
        {"with the sun moved", FirstPictureScene(kCube, kSphere, kOtherSun)},
        {"with a blue cube", FirstPictureScene(kBlueCube, kSphere, kSun)},
    };
    for (const Wrong& wrong : wrongs) {
        const ImageDifference diff = RenderFirstPicture(wrong.scene, wrong.name);
        EXPECT_TRUE(diff.sameSize) << wrong.name;
        EXPECT_FALSE(diff.Matches()) << wrong.name << " passed the comparison";
    }
}

}  // namespace
}  // namespace kavo::test
