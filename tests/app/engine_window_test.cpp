// The windowed engine under Xvfb: window, renderer on lavapipe, frames, and a
// clean shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

TEST(EngineWindowTest, OpensWindowRendersFramesAndShutsDownInOrder) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    const ProcessResult r = install.Run({"--frames=20", "--mobile-tier=MED"},
                                        {.extraEnv = {"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    std::size_t pos = 0;
    for (const char* line : {"[PAL] Window created: ", "(Vulkan: yes)", "[Rendering] Renderer initialized (Vulkan)",
                             "[Rendering] Mobile render tier Medium: scale ", "[App] Entering main loop\n",
                             "[App] --frames limit reached (20)", "[Rendering] Renderer shut down",
                             "[Core] Window destroyed", "[App] Engine shutdown complete"}) {
        const std::size_t found = log.find(line, pos);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        pos = found;
    }
    EXPECT_EQ(log.find("[error] [Rendering] Vulkan validation"), std::string::npos) << log;
    EXPECT_EQ(log.find("Vulkan error"), std::string::npos);
}

TEST(EngineWindowTest, UnknownMobileTierWarnsAndRunsDesktopSettings) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    const ProcessResult r = install.Run({"--frames=2", "--mobile-tier=ultra"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    EXPECT_NE(log.find("[warning] [App] --mobile-tier=ultra: expected low|medium|high|off — ignored"),
              std::string::npos);
    EXPECT_EQ(log.find("Mobile render tier"), std::string::npos);
}

}  // namespace
}  // namespace kavo::test

#include <filesystem>

#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

TEST(EngineWindowTest, ProjectSceneIsDrawnAndCapturedAfterTheLastFrame) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    WriteTestFile(install.Dir() / "p" / "demo.kavoproj",
                  R"({"name": "Demo", "settings": {"startupScene": "p/demo.kavoscene"}})");
    WriteTestFile(install.Dir() / "p" / "demo.kavoscene", R"({"version": 2, "entities": [
        {"Name": "Ground", "Transform": {"position": [0, 0, 4], "rotation": [1, 0, 0, 0], "scale": [20, 1, 20]},
         "MeshComponent": {"meshID": 1, "materialID": 0, "visible": true, "useLightmap": false}},
        {"Name": "Crate", "Transform": {"position": [0, 1, 3], "rotation": [1, 0, 0, 0], "scale": [2, 2, 2]},
         "MeshComponent": {"meshID": 0, "materialID": 0, "visible": true, "useLightmap": false}}]})");
    const ProcessResult r =
        install.Run({"--project=p/demo.kavoproj", "--frames=3", "--screenshot=shot.png", "--mobile-tier=low"},
                    {.extraEnv = {"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    const std::size_t loaded = log.find("[App] Scene 'p/demo.kavoscene' loaded");
    const std::size_t limit = log.find("[App] --frames limit reached (3)");
    const std::size_t wrote = log.find("[App] --screenshot: wrote shot.png");
    ASSERT_NE(loaded, std::string::npos) << log;
    ASSERT_NE(wrote, std::string::npos) << log;
    EXPECT_LT(loaded, wrote);
    EXPECT_LT(wrote, limit);
    EXPECT_EQ(log.find("[error] [Rendering] Vulkan validation"), std::string::npos) << log;
    const std::string png = ReadTestFile(install.Dir() / "shot.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace kavo::test

#include "tests/common/image_compare.h"

namespace kavo::test {
namespace {

// Ground, a cube, a sphere and a sun, seen by the engine's default camera.
constexpr const char* kFirstPictureScene = R"({"version": 2, "entities": [
  {"Name": "Ground", "Transform": {"position": [0, 0, 5], "rotation": [1, 0, 0, 0], "scale": [24, 1, 24]},
   "MeshComponent": {"meshID": 1, "materialID": 0, "visible": true, "useLightmap": false}},
  {"Name": "Cube", "Transform": {"position": [-2, 1, 3], "rotation": [1, 0, 0, 0], "scale": [2, 2, 2]},
   "MeshComponent": {"meshID": 0, "materialID": 0, "visible": true, "useLightmap": false}},
  {"Name": "Sphere", "Transform": {"position": [2.5, 1, 4], "rotation": [1, 0, 0, 0], "scale": [2, 2, 2]},
   "MeshComponent": {"meshID": 2, "materialID": 0, "visible": true, "useLightmap": false}},
  {"Name": "Sun", "Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
   "DirectionalLight": {"direction": [0.5, 0.75, -0.4], "color": [1.0, 0.95, 0.85], "intensity": 2.0,
                        "castShadows": false}}]})";

TEST(EngineWindowTest, FirstPictureMatchesItsBaseline) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    WriteTestFile(install.Dir() / "p" / "first.kavoproj",
                  R"({"name": "First", "settings": {"startupScene": "p/first.kavoscene"}})");
    WriteTestFile(install.Dir() / "p" / "first.kavoscene", kFirstPictureScene);
    const ProcessResult r = install.Run({"--project=p/first.kavoproj", "--frames=10", "--screenshot=out.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::filesystem::path baseline =
        std::filesystem::path(std::getenv("KAVO_SOURCE_DIR")) / "tests/app/baselines/first_picture.png";
    const ImageDifference diff = CompareWithBaseline(install.Dir() / "out.png", baseline, 24);
    ASSERT_TRUE(diff.sameSize) << "capture or baseline missing, or sizes differ: " << baseline;
    EXPECT_LT(diff.meanAbsolute, 2.0);
    EXPECT_LT(diff.fractionOver, 0.01);
}

}  // namespace
}  // namespace kavo::test
