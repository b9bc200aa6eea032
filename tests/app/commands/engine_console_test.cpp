// The developer console in a windowed engine under Xvfb, typed into as a
// person would: with key events sent from the test through XTest, and with
// xdotool run from outside.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/temp_dir.h"
#include "tests/common/x_keyboard.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

// How keys reach the engine's window.
struct KeySender {
    std::function<void(const std::string&)> press;
    std::function<void(const std::string&)> release;
    std::function<void(const std::string&)> type;
};

KeySender XTestSender(XKeyboard& keyboard) {
    return {[&](const std::string& k) { keyboard.Press(k); }, [&](const std::string& k) { keyboard.Release(k); },
            [&](const std::string& text) { keyboard.Type(text); }};
}

void Xdotool(const std::vector<std::string>& args) {
    const ProcessResult r = RunProcess("/usr/bin/xdotool", args, {.timeoutMs = 30000});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

KeySender XdotoolSender() {
    return {[](const std::string& k) { Xdotool({"keydown", k}); }, [](const std::string& k) { Xdotool({"keyup", k}); },
            [](const std::string& text) { Xdotool({"type", "--delay", "30", text}); }};
}

// Waits until the log holds the text `count` times; false after the timeout.
bool WaitForLog(const EngineInstall& install, const std::string& text, std::size_t count = 1,
                std::chrono::seconds timeout = 180s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string log = install.ReadLog();
        std::size_t found = 0;
        for (std::size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1)) {
            ++found;
        }
        if (found >= count) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Holds a key until the engine has logged what its press does. Frames can
// be slow under load, so a key is held across whole frames rather than
// tapped between two of them.
void HoldUntil(const KeySender& keys, const EngineInstall& install, const std::string& key, const std::string& line,
               std::size_t count = 1) {
    keys.press(key);
    EXPECT_TRUE(WaitForLog(install, line, count)) << key << " -> " << line << "\n" << install.ReadLog();
    keys.release(key);
}

void TypeIntoTheConsole(const KeySender& keys) {
    EngineInstall install;
    std::thread engine([&] {
        // Ends when the console closes: the test's SIGTERM shuts the engine down.
        const ProcessResult r = install.Run({}, {.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log",
                                                 .signalWhenText = "DevConsoleScreen: exited",
                                                 .timeoutMs = 400000});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    });
    ASSERT_TRUE(WaitForLog(install, "[App] Entering main loop")) << install.ReadLog();
    XKeyboard pointer;
    pointer.MovePointer(640, 360);  // the focus follows the pointer onto the window

    HoldUntil(keys, install, "grave", "[App] DevConsoleScreen: entered");
    keys.type("version");
    HoldUntil(keys, install, "Return", "[App] DevConsole:   KavoEngine v0.1.0 (Shipping)\n");
    keys.type("echo hellx");
    std::this_thread::sleep_for(2s);
    keys.press("BackSpace");
    keys.release("BackSpace");
    std::this_thread::sleep_for(2s);  // lets a frame take the Backspace before the next letters
    keys.type("o world");
    HoldUntil(keys, install, "Return", "[App] DevConsole:   hello world\n");
    HoldUntil(keys, install, "grave", "[App] DevConsoleScreen: exited");
    engine.join();
    const std::string log = install.ReadLog();
    EXPECT_NE(log.find("[App] DevConsole: > echo hello world\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[App] Engine shutdown complete"), std::string::npos);
}

TEST(EngineConsoleTest, TypingThroughXTest) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    XKeyboard keyboard;
    ASSERT_TRUE(keyboard.IsOpen()) << "no XTest on " << XvfbDisplay::Display();
    TypeIntoTheConsole(XTestSender(keyboard));
}

TEST(EngineConsoleTest, TypingThroughXdotool) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/xdotool")) << "xdotool is not installed";
    TypeIntoTheConsole(XdotoolSender());
}

TEST(EngineConsoleTest, OpenConsoleCoversTheTopHalfWithAGreenBorderedPanel) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    XKeyboard keyboard;
    ASSERT_TRUE(keyboard.IsOpen());
    EngineInstall install;
    TempDir dir;
    std::thread engine([&] {
        const ProcessResult r = install.Run({"--frames=5", "--screenshot=" + (dir / "console.png")},
                                            {.timeoutMs = 240000});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    });
    // The console key is down from before the first frame until the run ends.
    ASSERT_TRUE(WaitForLog(install, "[PAL] Window created")) << install.ReadLog();
    keyboard.MovePointer(640, 360);
    keyboard.Press("grave");
    engine.join();
    keyboard.Release("grave");
    ASSERT_NE(install.ReadLog().find("[App] DevConsoleScreen: entered"), std::string::npos) << install.ReadLog();

    const RgbaImage shot = LoadPng(dir / "console.png");
    ASSERT_EQ(shot.width, 1280);
    const auto pixel = [&](int x, int y) { return &shot.pixels[(static_cast<std::size_t>(y) * shot.width + x) * 4]; };
    const auto green = [](const std::uint8_t* p) { return p[1] > 120 && p[1] > p[0] + 60 && p[1] > p[2] + 60; };
    // The border's bottom edge at canvas y 540 (window y 360), across the width.
    for (const int x : {100, 640, 1100}) {
        EXPECT_TRUE(green(pixel(x, 359)) || green(pixel(x, 360))) << "border at x " << x;
    }
    // Inside, the dark panel (black at 85% over the fogged sky keeps well
    // under a third of its brightness); below it, the scene as it was.
    EXPECT_LT(pixel(640, 250)[0] + pixel(640, 250)[1] + pixel(640, 250)[2], 240);
    EXPECT_GT(pixel(640, 500)[0] + pixel(640, 500)[1] + pixel(640, 500)[2], 90);
    // The greeting in green at the panel's top left.
    bool greeting = false;
    for (int y = 6; y < 20 && !greeting; ++y) {
        for (int x = 8; x < 300 && !greeting; ++x) {
            greeting = green(pixel(x, y));
        }
    }
    EXPECT_TRUE(greeting);
}

}  // namespace
}  // namespace kavo::test
