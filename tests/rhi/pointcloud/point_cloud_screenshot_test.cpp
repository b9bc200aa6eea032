// The face demo as a player sees it: the windowed engine on lavapipe with the
// validation layer, started with the ground plane off and r.dh.demo on,
// captures its tenth frame. The face's points stand where the default camera
// projects the origin, in the demo's skin tone, and the capture matches its
// baseline; the same run without the demo matches neither.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

// A windowed engine on lavapipe with the validation layer under the
// sanitizers takes tens of seconds on a loaded machine.
constexpr int kWindowedTimeoutMs = 300000;
// Where the engine's default camera puts the world origin in its 1280 x 720
// capture: centred, below the horizon.
constexpr int kOriginX = 640;
constexpr int kOriginY = 544;

struct DemoRun {
    RgbaImage shot;
    std::string log;
};

DemoRun RunEngine(const std::string& commands) {
    EngineInstall install;
    const ProcessResult r =
        install.Run({"--exec=" + commands, "--frames=10", "--screenshot=shot.png", "--vulkan-validation"},
                    {.timeoutMs = kWindowedTimeoutMs, .extraEnv = {kValidationLayerEnv}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    DemoRun run{LoadPng(install.Dir() / "shot.png"), install.ReadLog()};
    ExpectValidationClean(run.log);
    return run;
}

/// Pixels of the face's tone (after tone mapping a warm near-white: red over green over blue)
/// within the radius around the origin's pixel.
int TanPixelsAroundOrigin(const RgbaImage& image, int radius) {
    int count = 0;
    for (int y = kOriginY - radius; y <= kOriginY + radius; ++y) {
        for (int x = kOriginX - radius; x <= kOriginX + radius; ++x) {
            if (x < 0 || y < 0 || x >= image.width || y >= image.height) {
                continue;
            }
            const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
            if (p[0] >= 150 && p[0] > p[1] && p[1] > p[2] && p[0] - p[2] >= 10) {
                ++count;
            }
        }
    }
    return count;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

TEST(PointCloudScreenshotTest, FaceShowsAtTheOriginInItsToneAndMatchesTheBaseline) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    const std::filesystem::path baseline =
        std::filesystem::path(std::getenv("KAVO_SOURCE_DIR")) / "tests/rhi/baselines/point_cloud_face.png";

    const DemoRun demo = RunEngine("r.ground.plane 0;r.dh.demo 1");
    EXPECT_EQ(Occurrences(demo.log, "[App] --exec: r.dh.demo 1 -> r.dh.demo = 1"), 1u) << demo.log;
    EXPECT_EQ(Occurrences(demo.log, "r.dh.demo — spawned synthetic face (2000 verts)"), 1u) << demo.log;
    EXPECT_EQ(Occurrences(demo.log, "DigitalHuman point-cloud pipeline created"), 1u);
    ASSERT_EQ(demo.shot.width, 1280);
    ASSERT_EQ(demo.shot.height, 720);
    EXPECT_GE(TanPixelsAroundOrigin(demo.shot, 6), 8);
    const std::filesystem::path capture = std::filesystem::temp_directory_path() / "kavo_point_cloud_face.png";
    ASSERT_TRUE(WritePng(capture, demo.shot));
    const ImageDifference withFace = CompareWithBaseline(capture, baseline, 8);
    std::filesystem::remove(capture);
    EXPECT_TRUE(withFace.Matches()) << withFace.Describe();

    // Without the demo nothing of its tone stands there, and the baseline,
    // which holds the face, no longer matches.
    const DemoRun plain = RunEngine("r.ground.plane 0");
    EXPECT_EQ(Occurrences(plain.log, "spawned synthetic face"), 0u);
    EXPECT_EQ(TanPixelsAroundOrigin(plain.shot, 6), 0);
    const ImageDifference withoutFace = CompareImages(plain.shot, LoadPng(baseline), 8);
    EXPECT_TRUE(withoutFace.sameSize);
    EXPECT_FALSE(withoutFace.Matches()) << "the baseline does not show the face";
}

}  // namespace
}  // namespace kavo::test
