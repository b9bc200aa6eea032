// The engine's screens in whole-program runs: the screen manager's start-up
// lines, and the HUD (and the touch controls) over the Showcase scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

// The RGBA pixel of a 1280x720 capture at a point of the 1920x1080 canvas.
const std::uint8_t* CanvasPixel(const RgbaImage& image, float cx, float cy) {
    const int x = static_cast<int>(cx * static_cast<float>(image.width) / 1920.0f);
    const int y = static_cast<int>(cy * static_cast<float>(image.height) / 1080.0f);
    return &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
}

// True when some pixel of the canvas rect passes the test.
bool AnyPixel(const RgbaImage& image, float x0, float y0, float x1, float y1,
              const std::function<bool(const std::uint8_t*)>& test) {
    for (float y = y0; y <= y1; y += 1.0f) {
        for (float x = x0; x <= x1; x += 1.0f) {
            if (test(CanvasPixel(image, x, y))) {
                return true;
            }
        }
    }
    return false;
}

// Runs the Showcase project for five windowed frames and returns the capture.
RgbaImage RunShowcase(const EngineInstall& install, const TempDir& dir, const std::vector<std::string>& extra,
                      std::string& log) {
    std::vector<std::string> args = {"--project=projects/Showcase/Showcase.kavoproj", "--frames=5",
                                     "--screenshot=" + (dir / "shot.png")};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProcessResult r =
        install.Run(args, {.workingDir = std::getenv("KAVO_SOURCE_DIR"), .timeoutMs = 240000, .extraEnv = {kValidationLayerEnv}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    log = install.ReadLog();
    ExpectValidationClean(log);
    return LoadPng(dir.Path() / "shot.png");
}

TEST(EngineScreensTest, HeadlessRunSkipsTheScreenManager) {
    EngineInstall install;
    const ProcessResult r = install.Run({"--headless", "--frames=2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    EXPECT_NE(log.find("[App] headless mode: editor + screen manager skipped"), std::string::npos) << log;
    EXPECT_EQ(log.find("ScreenManager:"), std::string::npos);
}

TEST(EngineScreensTest, WindowedShowcaseShowsTheHud) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    TempDir dir;
    std::string log;
    const RgbaImage shot = RunShowcase(install, dir, {}, log);
    std::size_t pos = 0;
    for (const char* line :
         {"[Editor] Gui: initialized", "[Editor] Custom Gui framework initialized (dpiScale=1.00)",
          "[App] ScreenManager: registering screen id=5", "[App] ScreenManager: registering screen id=6",
          "[App] ScreenManager: registering screen id=7", "[App] ScreenManager: registering screen id=0",
          "[App] ScreenManager: registering screen id=9", "[App] ScreenManager: registering screen id=10",
          "[App] ScreenManager: registering screen id=11", "[App] ScreenManager: registering screen id=8",
          "[App] ScreenManager: pushing screen id=5", "[App] HUDScreen: entered",
          "[App] Screen manager initialized (HUD active, 8 screens registered)", "[App] --screenshot: wrote "}) {
        const std::size_t found = log.find(line, pos);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        pos = found;
    }
    ASSERT_EQ(shot.width, 1280);

    const auto near = [](const std::uint8_t* p, int r, int g, int b) {
        return std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12;
    };
    // Health and mana bars are opaque fills in their own colours.
    EXPECT_TRUE(near(CanvasPixel(shot, 150, 40), 77, 217, 102)) << "health bar";
    EXPECT_TRUE(near(CanvasPixel(shot, 150, 80), 77, 179, 255)) << "mana bar";
    // "Gold: 0" in gold, the crosshair in white, the compass letters, the minimap's dark disc.
    EXPECT_TRUE(AnyPixel(shot, 20, 100, 110, 125, [](const std::uint8_t* p) { return p[0] > 200 && p[2] < 120; }))
        << "score text";
    EXPECT_TRUE(AnyPixel(shot, 950, 530, 975, 565,
                         [](const std::uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }))
        << "crosshair";
    EXPECT_TRUE(AnyPixel(shot, 950, 57, 970, 72, [](const std::uint8_t* p) { return p[0] > 200 && p[1] < 180; }))
        << "compass N";
    const auto brightness = [](const RgbaImage& image, float x, float y) {
        const std::uint8_t* p = CanvasPixel(image, x, y);
        return p[0] + p[1] + p[2];
    };
    EXPECT_LT(brightness(shot, 1785, 160), brightness(shot, 1655, 160) - 150) << "minimap disc over the sky";

    // The translucent stick knob and buttons lighten the scene only with --touch-controls.
    EngineInstall touchInstall;
    TempDir touchDir;
    std::string touchLog;
    const RgbaImage touch = RunShowcase(touchInstall, touchDir, {"--touch-controls"}, touchLog);
    ASSERT_EQ(touch.width, 1280);
    struct Control {
        const char* name;
        float x;
        float y;
    };
    for (const Control& control : {Control{"stick knob", 260, 820}, Control{"X", 1550, 760}, Control{"Y", 1690, 640},
                                   Control{"pause", 1870, 50}}) {
        EXPECT_GT(brightness(touch, control.x, control.y), brightness(shot, control.x, control.y) + 30) << control.name;
    }
    EXPECT_TRUE(near(CanvasPixel(touch, 150, 40), 77, 217, 102)) << "HUD under the controls";
}

}  // namespace
}  // namespace kavo::test
