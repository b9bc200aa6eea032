// The developer console in a windowed engine under Xvfb, typed into as a
// person would: with key events sent from the test through XTest, and with
// xdotool run from outside.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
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

// Holds a key until the engine has logged what its press does. Frames can
// be slow under load, so a key is held across whole frames rather than
// tapped between two of them. A press the window never received (seen once
// through xdotool on a loaded display) is released and sent again, twice at
// most; what is checked is what the console does with a key it gets.
[[nodiscard]] bool HoldUntil(const KeySender& keys, const EngineInstall& install, const std::atomic<bool>& ended,
                             const std::string& key, const std::string& line, std::size_t count = 1) {
    bool seen = false;
    for (int attempt = 1; attempt <= 3 && !seen && !ended; ++attempt) {
        keys.press(key);
        seen = WaitForLog(install, line, 60s, count, &ended);
        keys.release(key);
        if (!seen) {
            std::printf("%s: no \"%s\" after press %d\n", key.c_str(), line.c_str(), attempt);
        }
    }
    EXPECT_TRUE(seen) << key << " -> " << line << "\n" << install.ReadLog();
    return seen;
}

// One windowed engine serves the typing tests of a process in turn: what
// they check is the console's handling of the keys, not the engine's start
// or its end, and a windowed start on lavapipe is most of such a test's time.
// The engine is started by the first typing test and ended (SIGTERM, then its
// clean shutdown checked) when the suite ends.
class EngineConsoleTest : public ::testing::Test {
protected:
    struct SharedEngine {
        EngineInstall install;
        ProcessResult result;
        std::atomic<bool> ended{false};
        std::thread thread;
        std::size_t sessions = 0;  // typing sessions that began in it
        bool started = false;
    };

    static SharedEngine& Engine() {
        if (!s_engine) {
            s_engine = std::make_unique<SharedEngine>();
            SharedEngine& engine = *s_engine;
            engine.thread = std::thread([&engine] {
                // Killed (with its threads shown) well before the test
                // runner would kill the whole test and lose its output.
                engine.result = engine.install.Run(
                    {}, {.signalWhenFile = StopFile(engine.install), .signalWhenText = "stop", .timeoutMs = 420000});
                engine.ended = true;
            });
            engine.started = WaitForLog(engine.install, "[App] Entering main loop", 180s, 1, &engine.ended);
        }
        return *s_engine;
    }

    static void TearDownTestSuite() {
        if (!s_engine) {
            return;
        }
        WriteTestFile(StopFile(s_engine->install), "stop");
        s_engine->thread.join();
        EXPECT_EQ(s_engine->result.exitCode, 0) << s_engine->result.err;
        const std::string log = s_engine->install.ReadLog();
        EXPECT_NE(log.find("[App] Engine shutdown complete"), std::string::npos) << log;
        s_engine.reset();
    }

    // Opens the console, runs "version" and an "echo" typed with a mistake
    // mended by Backspace, and closes it again, all through `keys`.
    static void TypeIntoTheConsole(const KeySender& keys) {
        SharedEngine& engine = Engine();
        const EngineInstall& install = engine.install;
        ASSERT_TRUE(engine.started) << install.ReadLog();
        const std::size_t n = ++engine.sessions;  // each line below is logged once per session
        XKeyboard pointer;
        pointer.MovePointer(640, 360);  // the focus follows the pointer onto the window

        const std::atomic<bool>& ended = engine.ended;
        ASSERT_TRUE(HoldUntil(keys, install, ended, "grave", "[App] DevConsoleScreen: entered", n));
        keys.type("version");
        ASSERT_TRUE(HoldUntil(keys, install, ended, "Return", "[App] DevConsole:   KavoEngine v0.1.0 (Shipping)\n", n));
        keys.type("echo hellx");
        std::this_thread::sleep_for(2s);
        keys.press("BackSpace");
        keys.release("BackSpace");
        std::this_thread::sleep_for(2s);  // lets a frame take the Backspace before the next letters
        keys.type("o world");
        ASSERT_TRUE(HoldUntil(keys, install, ended, "Return", "[App] DevConsole:   hello world\n", n));
        ASSERT_TRUE(HoldUntil(keys, install, ended, "grave", "[App] DevConsoleScreen: exited", n));
        const std::string log = install.ReadLog();
        std::size_t echoed = 0;
        for (std::size_t at = log.find("[App] DevConsole: > echo hello world\n"); at != std::string::npos;
             at = log.find("[App] DevConsole: > echo hello world\n", at + 1)) {
            ++echoed;
        }
        EXPECT_EQ(echoed, n) << log;
    }

private:
    static std::filesystem::path StopFile(const EngineInstall& install) { return install.Dir() / "stop.txt"; }

    static inline std::unique_ptr<SharedEngine> s_engine;
};

TEST_F(EngineConsoleTest, TypingThroughXTest) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    XKeyboard keyboard;
    ASSERT_TRUE(keyboard.IsOpen()) << "no XTest on " << XvfbDisplay::Display();
    TypeIntoTheConsole(XTestSender(keyboard));
}

TEST_F(EngineConsoleTest, TypingThroughXdotool) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/xdotool")) << "xdotool is not installed";
    TypeIntoTheConsole(XdotoolSender());
}

TEST_F(EngineConsoleTest, OpenConsoleCoversTheTopHalfWithAGreenBorderedPanel) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    XKeyboard keyboard;
    ASSERT_TRUE(keyboard.IsOpen());
    EngineInstall install;
    TempDir dir;
    std::atomic<bool> ended{false};
    std::thread engine([&] {
        const ProcessResult r = install.Run({"--frames=5", "--screenshot=" + (dir / "console.png")},
                                            {.timeoutMs = 240000});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        ended = true;
    });
    // The console key is down from before the first frame until the run ends.
    const bool created = WaitForLog(install, "[PAL] Window created", 180s, 1, &ended);
    keyboard.MovePointer(640, 360);
    keyboard.Press("grave");
    engine.join();
    keyboard.Release("grave");
    ASSERT_TRUE(created) << install.ReadLog();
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
