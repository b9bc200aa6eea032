// The front end in the executable, in a window under Xvfb with the Vulkan
// validation layer: the title, an offline match with its HUD and roster
// board, the result screen, and a join from the console to a dedicated
// server. Each run is checked through its output and its screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/x_keyboard.h"
#include "tests/common/xvfb_display.h"
#include "tests/projects/OrlithHold/orlith_test_support.h"

namespace orlith {
namespace {

using namespace std::chrono_literals;
using kavo::test::EngineInstall;
using kavo::test::ProcessResult;
using kavo::test::RgbaImage;
using kavo::test::WaitForLog;

const char* kProject = "--project=projects/OrlithHold/OrlithHold.kavoproj";

std::filesystem::path SourceRoot() {
    return orlith::test::SourceRoot();
}

std::filesystem::path Baseline(const std::string& name) {
    return SourceRoot() / "tests/projects/OrlithHold/Source/frontend/baselines" / name;
}

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// Windowed runs with validation are slow on a loaded machine, but a run that
// hangs must be killed (and show its threads) well before the test runner
// kills the whole test, which would lose every line of it.
constexpr int kWindowedRunMs = 360000;

// Runs the game in a window from the repository root, where its data is,
// with the desktop settings its baselines were drawn with (lavapipe would
// otherwise start at the software device's tier).
ProcessResult RunWindowed(const EngineInstall& install, std::vector<std::string> args,
                          kavo::test::ProcessOptions options = {}) {
    args.insert(args.begin(), {kProject, "--mobile-tier=off"});
    options.workingDir = SourceRoot();
    options.timeoutMs = kWindowedRunMs;
    options.extraEnv.push_back(kavo::test::kValidationLayerEnv);
    return install.Run(args, options);
}

void ExpectCleanRun(const ProcessResult& run) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    kavo::test::ExpectValidationClean(run.out);
}

// A rectangle of the 1920x1080 canvas cut out of a 1280x720 capture.
RgbaImage CanvasCrop(const RgbaImage& shot, int x0, int y0, int x1, int y1) {
    const auto px = [&](int v) { return v * shot.width / 1920; };
    const auto py = [&](int v) { return v * shot.height / 1080; };
    RgbaImage crop;
    crop.width = px(x1) - px(x0);
    crop.height = py(y1) - py(y0);
    for (int y = py(y0); y < py(y1); ++y) {
        const auto* row = &shot.pixels[(static_cast<std::size_t>(y) * shot.width + px(x0)) * 4];
        crop.pixels.insert(crop.pixels.end(), row, row + crop.width * 4);
    }
    return crop;
}

// Compares a canvas rectangle of the capture with its committed baseline.
void ExpectMatchesBaseline(const RgbaImage& shot, const kavo::test::TempDir& dir, const std::string& name, int x0,
                           int y0, int x1, int y1) {
    const std::filesystem::path capture = dir / name;
    ASSERT_TRUE(kavo::test::WritePng(capture, CanvasCrop(shot, x0, y0, x1, y1)));
    const kavo::test::ImageDifference diff = kavo::test::CompareWithBaseline(capture, Baseline(name), 24);
    EXPECT_TRUE(diff.Matches()) << name << ": " << diff.Describe();
}

// The number of pixels in a canvas rectangle that pass the test.
int CountPixels(const RgbaImage& shot, int x0, int y0, int x1, int y1,
                const std::function<bool(const std::uint8_t*)>& test) {
    const RgbaImage crop = CanvasCrop(shot, x0, y0, x1, y1);
    int count = 0;
    for (std::size_t i = 0; i < crop.pixels.size(); i += 4) {
        count += test(&crop.pixels[i]) ? 1 : 0;
    }
    return count;
}

// The canvas y of the middle of row i of a menu of n rows with a status
// line: rows are 80 canvas pixels apart, the list centred on y 590 unless
// that would reach above y 374, under the status line.
int RowMiddle(int rows, int i) { return std::max(590 - (80 * rows - 16) / 2, 374) + 32 + 80 * i; }

// Row text (light grey, white when selected) against the darkened scene.
bool RowText(const std::uint8_t* p) { return p[0] >= 178 && p[1] >= 178 && p[2] >= 178; }
// The menus' yellow: titles and the selection marker.
bool Marker(const std::uint8_t* p) { return p[0] > 200 && p[1] > 170 && p[2] < 130; }

TEST(FrontEndWindow, TheTitleShowsItsMenuOverTheMatchOfBots) {
    ASSERT_TRUE(kavo::test::XvfbDisplay::Ensure());
    EngineInstall install;
    kavo::test::TempDir dir;
    const ProcessResult run =
        RunWindowed(install, {"--frames=20", "--frame-dt=0.05", "--screenshot=" + (dir / "title.png")});
    ExpectCleanRun(run);
    EXPECT_TRUE(Has(run.out, "[App] Orlith Hold: title screen\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "Orlith Hold: arena 'Sunken Hold', 8 units, normal, offline\n"));

    const RgbaImage shot = kavo::test::LoadPng(dir / "title.png");
    ASSERT_EQ(shot.width, 1280);
    // "ORLITH HOLD" over the arena, seen from where a steady frame time has
    // brought the orbiting camera.
    ExpectMatchesBaseline(shot, dir, "title_heading.png", 700, 240, 1220, 318);
    // Six rows (no "Play Online" with the shipped online.json), the first
    // selected: text in each of the six row bands.
    for (int row = 0; row < 6; ++row) {
        const int y = RowMiddle(6, row);
        EXPECT_GT(CountPixels(shot, 820, y - 22, 1100, y + 22, RowText), 40) << "row " << row;
    }
    // The selection marker before the first row only.
    EXPECT_GT(CountPixels(shot, 555, RowMiddle(6, 0) - 20, 590, RowMiddle(6, 0) + 20, Marker), 10);
    EXPECT_EQ(CountPixels(shot, 555, RowMiddle(6, 1) - 20, 590, RowMiddle(6, 1) + 20, Marker), 0);
}

// xdotool on the given display; its standard output.
std::string Xdotool(const std::string& display, const std::vector<std::string>& args) {
    const ProcessResult r =
        kavo::test::RunProcess("/usr/bin/xdotool", args, {.timeoutMs = 30000, .extraEnv = {"DISPLAY=" + display}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Full screen on a screen larger than the window it had, with no window
// manager to grow it: SDL reports the screen's 1920x1080 while the window,
// and so what is drawn, stays 1280x720. The pointer is mapped with the drawn
// size: a press on the drawn "Settings" row opens SETTINGS (mapped with the
// reported size it would land on "Play vs Bots").
TEST(FrontEndWindow, ThePointerIsMappedWithTheSizeThatIsDrawn) {
    kavo::test::XvfbServer big;
    const std::string display = big.Start("1920x1080x24");
    ASSERT_FALSE(display.empty());
    EngineInstall install;
    kavo::test::ProcessOptions options;
    options.extraEnv.push_back("DISPLAY=" + display);
    // Should the typed "quit" be lost on a loaded machine, the run is ended
    // with SIGTERM (a clean shutdown) once the test writes this file.
    kavo::test::TempDir stopDir;
    const std::filesystem::path stopFile = stopDir / "stop";
    options.signalWhenFile = stopFile;
    options.signalWhenText = "stop";
    ProcessResult run;
    std::atomic<bool> ended{false};
    std::thread engine([&] {
        run = RunWindowed(install, {"--game"}, options);
        ended = true;
    });
    const bool titled = WaitForLog(install, "[App] Orlith Hold: title screen\n", 240s, 1, &ended);
    const bool swapped =
        titled && WaitForLog(install, "Display size follows the swapchain: 1920x1080 -> 1280x720", 60s, 1, &ended);
    std::string window = Xdotool(display, {"search", "--name", "OrlithHold"});
    window = window.substr(0, window.find('\n'));
    // The drawn 1280x720 shows the canvas at two thirds: the middle of the
    // Settings row (canvas 960, 632) is at window pixel (640, 421). The row
    // is hovered once two frames see the pointer at different places, and
    // frames are slow under load: the pointer wiggles for a while, then the
    // button is held until the press has acted.
    for (int i = 0; i < 30 && titled && !ended; ++i) {
        Xdotool(display, {"mousemove", "--window", window, i % 2 == 0 ? "639" : "641", "421"});
        std::this_thread::sleep_for(500ms);
    }
    Xdotool(display, {"mousedown", "1"});
    const bool pushed = titled && WaitForLog(install, "[App] ScreenManager: pushing screen id=4\n", 120s, 1, &ended);
    Xdotool(display, {"mouseup", "1"});
    // Quit through the console, whatever the press opened.
    Xdotool(display, {"keydown", "grave"});
    std::this_thread::sleep_for(1s);
    Xdotool(display, {"keyup", "grave"});
    Xdotool(display, {"type", "--delay", "60", "quit"});
    Xdotool(display, {"keydown", "Return"});
    std::this_thread::sleep_for(1s);
    Xdotool(display, {"keyup", "Return"});
    for (int i = 0; i < 600 && !ended; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    if (!ended) {
        std::ofstream(stopFile) << "stop";
    }
    engine.join();
    ASSERT_TRUE(titled) << install.ReadLog() << run.out << run.err;
    EXPECT_TRUE(swapped) << install.ReadLog();
    ExpectCleanRun(run);
    const std::string log = install.ReadLog();
    EXPECT_TRUE(pushed) << log;
    EXPECT_TRUE(Has(log, "[App] ScreenManager: pushing screen id=4\n")) << log;
    EXPECT_FALSE(Has(log, "[App] ScreenManager: switching to screen id=13\n")) << log;  // PLAY VS BOTS
}

TEST(FrontEndWindow, AnOfflineMatchShowsTheHudAndTabShowsTheRoster) {
    ASSERT_TRUE(kavo::test::XvfbDisplay::Ensure());
    kavo::test::XKeyboard keyboard;
    ASSERT_TRUE(keyboard.IsOpen());
    EngineInstall install;
    kavo::test::TempDir dir;
    ProcessResult run;
    std::atomic<bool> ended{false};
    std::thread engine([&] {
        run = RunWindowed(install, {"--exec=oh.play", "--frames=24", "--screenshot=" + (dir / "hud.png")});
        ended = true;
    });
    // Tab is held from the match's start until the run ends.
    const bool started = WaitForLog(install, "Orlith Hold: offline match (", 240s, 1, &ended);
    keyboard.MovePointer(640, 360);
    keyboard.Press("Tab");
    engine.join();
    keyboard.Release("Tab");
    ASSERT_TRUE(started) << install.ReadLog() << run.out << run.err;
    ExpectCleanRun(run);
    EXPECT_TRUE(Has(run.out, "--exec: oh.play -> oh.play: offline match started")) << run.out;
    EXPECT_TRUE(Has(run.out, "Orlith Hold: offline match (Normal, 360s)")) << run.out;

    const RgbaImage shot = kavo::test::LoadPng(dir / "hud.png");
    ASSERT_EQ(shot.width, 1280);
    // The status line in the HUD's objective colour across the top.
    const auto objective = [](const std::uint8_t* p) { return p[0] > 180 && p[1] > 160 && p[2] < 150; };
    EXPECT_GT(CountPixels(shot, 560, 20, 1360, 50, objective), 150) << "status line";
    // The roster board: "SQUAD" over four amber rows, then four azure rows.
    const auto amber = [](const std::uint8_t* p) { return p[0] > 180 && p[2] < 110; };
    const auto azure = [](const std::uint8_t* p) { return p[2] > 180 && p[0] < 120; };
    EXPECT_GT(CountPixels(shot, 26, 184, 270, 304, amber), 60) << "team 0 rows";
    EXPECT_GT(CountPixels(shot, 26, 304, 270, 424, azure), 60) << "team 1 rows";
    EXPECT_GT(CountPixels(shot, 26, 162, 120, 182, RowText), 20) << "SQUAD";
}

TEST(FrontEndWindow, AShortMatchEndsOnTheResultMenu) {
    ASSERT_TRUE(kavo::test::XvfbDisplay::Ensure());
    EngineInstall install;
    kavo::test::TempDir dir;
    const ProcessResult run = RunWindowed(
        install, {"--exec=oh.play", "--matchtime=1", "--frames=45", "--screenshot=" + (dir / "result.png")});
    ExpectCleanRun(run);
    EXPECT_TRUE(Has(run.out, "Orlith Hold: match started (1s)")) << run.out;
    EXPECT_TRUE(Has(run.out, "Orlith Hold: Draw after 1s (spires 0-0)")) << run.out;
    EXPECT_TRUE(Has(run.out, "ScreenManager: pushing screen id=6")) << run.out;

    const RgbaImage shot = kavo::test::LoadPng(dir / "result.png");
    ASSERT_EQ(shot.width, 1280);
    // "DRAW" in the title's yellow, no wider than the word (VICTORY or
    // DEFEAT would reach past it), then "Play Again" and "Main Menu".
    EXPECT_GT(CountPixels(shot, 860, 245, 1060, 310, Marker), 300) << "DRAW";
    EXPECT_EQ(CountPixels(shot, 760, 245, 850, 310, Marker) + CountPixels(shot, 1070, 245, 1160, 310, Marker), 0);
    for (int row = 0; row < 2; ++row) {
        const int y = RowMiddle(2, row);
        EXPECT_GT(CountPixels(shot, 820, y - 22, 1100, y + 22, RowText), 40) << "row " << row;
    }
    EXPECT_EQ(CountPixels(shot, 820, RowMiddle(2, 2) - 22, 1100, RowMiddle(2, 2) + 22, RowText), 0) << "two rows only";
}

TEST(FrontEndWindow, JoiningADedicatedServerFromTheConsole) {
    ASSERT_TRUE(kavo::test::XvfbDisplay::Ensure());
    EngineInstall serverInstall;
    EngineInstall clientInstall;
    const std::string port = std::to_string(kavo::test::FreeUdpPort());
    const std::string address = "127.0.0.1:" + port;

    ProcessResult server;
    std::atomic<bool> serverEnded{false};
    std::thread serverThread([&] {
        kavo::test::ProcessOptions options;
        options.workingDir = SourceRoot();
        options.timeoutMs = kWindowedRunMs;
        options.signalWhenFile = clientInstall.Dir() / "Saved" / "Logs" / "Engine.log";
        options.signalWhenText = "Engine shutdown complete";
        // A windowed client's first frames can stall for longer than the
        // default 10 s of silence on a loaded machine; the server waits.
        server = serverInstall.Run({kProject, "--server", "--headless", "--port=" + port, "--net-timeout=300"},
                                   options);
        serverEnded = true;
    });
    const bool serving = WaitForLog(serverInstall, "Orlith Hold server: 8 seats", 240s, 1, &serverEnded);

    // The errors first, then a join: a join while a client would first go back to the title.
    ProcessResult client;
    if (serving) {
        client = RunWindowed(clientInstall,
                             {"--exec=oh.join;oh.join 127.0.0.1:0;oh.title;oh.join " + address, "--frames=40"});
    }
    serverThread.join();
    ASSERT_TRUE(serving) << serverInstall.ReadLog() << server.err;
    ExpectCleanRun(client);
    for (const std::string& line : std::vector<std::string>{"--exec: oh.join -> usage: oh.join <host[:port]>",
                                   "--exec: oh.join 127.0.0.1:0 -> oh.join: Not an address: 127.0.0.1:0",
                                   "--exec: oh.title -> oh.title: title screen",
                                   "--exec: oh.join " + address + " -> oh.join: connecting to " + address,
                                   "Orlith Hold: joining " + address + " as 'Player'",
                                   "Orlith Hold: joined " + address}) {
        EXPECT_TRUE(Has(client.out, line)) << line << "\n" << client.out;
    }
    const std::string profile =
        kavo::test::ReadTestFile(clientInstall.Dir() / "Saved" / "OrlithHold" / "profile.json");
    EXPECT_TRUE(Has(profile, "\"recentServers\": [\n    \"" + address + "\"")) << profile;
    EXPECT_TRUE(Has(server.out, ") takes seat 0 (1 people)")) << server.out;
}

}  // namespace
}  // namespace orlith
