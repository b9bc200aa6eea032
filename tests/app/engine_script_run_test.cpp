// Scripts reaching the engine in whole-program runs: saved numbers across
// two headless runs, the refusals and error lines scripts see, pause and
// quit; and under Xvfb with --game on a 1920x1080 screen, a script menu over
// the HUD (its picture against a baseline), the Return key running its rows,
// and the script camera moving the view.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/x_keyboard.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

// A windowed engine on lavapipe under the sanitizers is slow on a loaded machine.
constexpr int kWindowedTimeoutMs = 300000;

std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

// Writes a project whose start-up scene holds a crate and one scripted entity.
void WriteScriptProject(const std::filesystem::path& dir, const std::string& name, const std::string& script) {
    // "Confirm" lets a script see the Return key.
    WriteTestFile(dir / "p" / "game.kavoproj",
                  R"({"name": ")" + name + R"(", "settings": {"startupScene": "p/game.kavoscene",
                      "inputBindings": [{"name": "Confirm", "source": "Enter"}]}})");
    WriteTestFile(dir / "p" / "game.kavoscene", R"({"version": 2, "entities": [
        {"Name": "Crate", "Transform": {"position": [-9, 1, 0], "rotation": [1, 0, 0, 0], "scale": [2, 2, 2]},
         "MeshComponent": {"meshID": 0, "materialID": 0, "visible": true, "useLightmap": false}},
        {"Name": "Driver", "Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
         "Script": {"path": "p/game.lua"}}]})");
    WriteTestFile(dir / "p" / "game.lua", script);
}

TEST(ScriptHostRun, ValuesOutliveTheRunAndRefusalsReachTheLog) {
    EngineInstall install;
    WriteScriptProject(install.Dir(), "Demo", R"(
        kavo.log('before ' .. tostring(kavo.loadNumber('best')))
        kavo.saveNumber('best', 12.5)
        kavo.log('after ' .. tostring(kavo.loadNumber('best')))
        kavo.log('missing ' .. tostring(kavo.loadScene('missing.kavoscene')))
        kavo.log('climbing ' .. tostring(kavo.loadScene('../p/game.kavoscene')))
        kavo.log('spawned ' .. tostring(kavo.spawn('/etc/hostname', 0, 0, 0)))
        local n = 0
        return { OnUpdate = function()
            n = n + 1
            if n == 2 then kavo.hudShow('bogus', true) end
            if n == 5 then kavo.log('quitting'); kavo.quit() end
        end })");
    const std::vector<std::string> args = {"--headless", "--project=p/game.kavoproj"};
    const ProcessResult first = install.Run(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    std::size_t pos = 0;
    for (const char* line :
         {"[info] [Scripting] [Lua] before nil\n", "[info] [Scripting] [Lua] after 12.5\n",
          "[error] [App] kavo.loadScene: 'missing.kavoscene' not found\n", "[info] [Scripting] [Lua] missing false\n",
          "[warning] [Asset] VFS: refused path '../p/game.kavoscene' (absolute or outside the content root)\n",
          "[info] [Scripting] [Lua] climbing false\n",
          "[warning] [Asset] VFS: refused path '/etc/hostname' (absolute or outside the content root)\n",
          "[info] [Scripting] [Lua] spawned nil\n",
          "[error] [Scripting] OnUpdate error in 'p/game.lua': [string \"p/game.lua\"]:11: kavo.hudShow: "
          "unknown HUD element 'bogus' (health, mana, score, ammo, minimap, compass, crosshair)\n",
          "[info] [Scripting] [Lua] quitting\n", "[info] [App] Main loop exited\n",
          "[info] [App] Engine shutting down...\n", "[info] [App] Engine shutdown complete\n"}) {
        const std::size_t found = first.out.find(line, pos);
        ASSERT_NE(found, std::string::npos) << line << first.out;
        pos = found;
    }
    EXPECT_EQ(ReadTestFile(install.Dir() / "Saved" / "Demo" / "script_values.json"), "{\n  \"best\": 12.5\n}");

    const ProcessResult second = install.Run(args);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("[Lua] before 12.5\n"), std::string::npos) << second.out;
}

TEST(ScriptHostRun, PauseStopsTheFixedStepsWhileFramesGoOn) {
    EngineInstall install;
    WriteScriptProject(install.Dir(), "Pause", R"(
        local n = 0
        return { OnUpdate = function()
            n = n + 1
            kavo.log('update ' .. n)
            if n == 3 then kavo.setPaused(true); kavo.log('paused ' .. tostring(kavo.isPaused())) end
        end })");
    // Frames of 10 ms against steps of 1/60 s: never two steps in one frame,
    // so the step that paused is the last.
    const ProcessResult r = install.Run({"--headless", "--project=p/game.kavoproj", "--frames=40", "--frame-dt=0.01"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("[Lua] update 3\n["), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[Lua] paused true\n"), std::string::npos);
    EXPECT_EQ(r.out.find("[Lua] update 4"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[App] --frames limit reached (40)"), std::string::npos);
}

// The menu a script builds over the HUD: a title and two rows. "Start"
// redefines the menu from inside its own action; the new "Again" row quits.
// After the redefinition the script tells when it first sees Return up: the
// menu, fed later in the same frame, sees it up as well.
constexpr const char* kMenuScript = R"(
    local waitingForUp = false
    local function redefine()
        kavo.defineMenu('main', {title = 'Redefined', items = {
            {label = 'Again', action = function() kavo.log('again'); kavo.quit() end}}})
        kavo.log('redefined')
        waitingForUp = true
    end
    local updates = 0
    return {
        OnCreate = function()
            kavo.hudScoreLabel('Coins')
            kavo.hudScore(42)
            kavo.defineMenu('main', {title = 'Script Menu', backdrop = 0.3, items = {
                {label = 'Start', action = function() kavo.log('start'); redefine() end},
                {label = 'Quit', action = function() kavo.quit() end}}})
            kavo.pushMenu('main')
            CAMERA
            kavo.log('menu shown')
        end,
        OnUpdate = function()
            updates = updates + 1
            kavo.log('update ' .. updates)
            if waitingForUp and not kavo.isKeyDown('Confirm') then
                kavo.log('return up')
                waitingForUp = false
            end
            PAUSE
        end })";

std::string MenuScript(const std::string& camera, const std::string& pause) {
    std::string script = kMenuScript;
    script.replace(script.find("CAMERA"), 6, camera);
    script.replace(script.find("PAUSE"), 5, pause);
    return script;
}

// A private 1920x1080 screen the game fills in full screen.
class FullHdScreen {
public:
    FullHdScreen() : m_display(m_server.Start("1920x1080x24")) {}
    [[nodiscard]] const std::string& Display() const { return m_display; }
    [[nodiscard]] std::vector<std::string> Env() const { return {"DISPLAY=" + m_display, kValidationLayerEnv}; }

private:
    XvfbServer m_server;
    std::string m_display;
};

// Ten frames of 10 ms of the menu project in full screen; the capture's path.
std::filesystem::path CaptureMenu(const FullHdScreen& screen, const TempDir& dir, const std::string& script,
                                  const std::string& name, std::string& out) {
    EngineInstall install;
    WriteScriptProject(install.Dir(), "Menus", script);
    const ProcessResult r = install.Run(
        {"--game", "--project=p/game.kavoproj", "--frames=10", "--frame-dt=0.01", "--screenshot=" + (dir / name)},
        {.timeoutMs = kWindowedTimeoutMs, .extraEnv = screen.Env()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    out = r.out;
    ExpectValidationClean(out);
    return dir.Path() / name;
}

TEST(ScriptHostRun, AScriptMenuIsDrawnOverTheHudAndTheScriptCameraMovesTheView) {
    FullHdScreen screen;
    ASSERT_FALSE(screen.Display().empty());
    TempDir dir;
    std::string out;
    // The script pauses the game on its first update; the frames go on.
    const std::filesystem::path menu =
        CaptureMenu(screen, dir, MenuScript("", "kavo.setPaused(true)"), "menu.png", out);
    EXPECT_NE(out.find("[PAL] Window created: 1920x1080 fullscreen"), std::string::npos) << out;
    EXPECT_NE(out.find("[App] ScreenManager: registering screen id=64\n"), std::string::npos);
    EXPECT_NE(out.find("[App] ScreenManager: pushing screen id=64\n"), std::string::npos);
    EXPECT_EQ(Count(out, "[Lua] update "), 1u) << out;
    EXPECT_NE(out.find("[App] --screenshot: wrote "), std::string::npos);
    EXPECT_NE(out.find("[App] --frames limit reached (10)"), std::string::npos);

    // The HUD ("Coins: 42" among its elements) under the title and two rows.
    const std::filesystem::path baseline =
        std::filesystem::path(std::getenv("KAVO_SOURCE_DIR")) / "tests/app/baselines/script_menu_over_hud.png";
    const ImageDifference diff = CompareWithBaseline(menu, baseline, 8);
    EXPECT_TRUE(diff.Matches()) << diff.Describe();

    const std::filesystem::path moved = CaptureMenu(
        screen, dir, MenuScript("kavo.setCamera(2, 3, -6, -9, 1, 0, 50)", "kavo.setPaused(true)"), "moved.png", out);
    const RgbaImage before = LoadPng(menu);
    const RgbaImage after = LoadPng(moved);
    ASSERT_EQ(before.width, after.width);
    // Below the menu's rows and above the footer only the scene shows.
    RgbaImage sceneBefore;
    RgbaImage sceneAfter;
    for (auto [from, to] : {std::pair{&before, &sceneBefore}, std::pair{&after, &sceneAfter}}) {
        to->width = from->width;
        to->height = from->height / 4;
        const std::size_t rowBytes = static_cast<std::size_t>(from->width) * 4;
        const std::size_t top = static_cast<std::size_t>(from->height) * 19 / 30;
        to->pixels.assign(from->pixels.begin() + top * rowBytes, from->pixels.begin() + (top + to->height) * rowBytes);
    }
    EXPECT_FALSE(CompareImages(sceneBefore, sceneAfter, 8).Matches()) << "the view moved";
}

TEST(ScriptHostRun, ReturnRunsTheSelectedRowAndARedefinedMenuShowsItsNewRows) {
    FullHdScreen screen;
    ASSERT_FALSE(screen.Display().empty());
    ScopedEnv display("DISPLAY", screen.Display());
    XKeyboard keyboard;
    ASSERT_TRUE(keyboard.IsOpen());
    EngineInstall install;
    WriteScriptProject(install.Dir(), "Menus", MenuScript("", ""));
    ProcessResult result;
    std::thread engine([&] {
        result = install.Run({"--game", "--project=p/game.kavoproj"},
                             {.timeoutMs = kWindowedTimeoutMs, .extraEnv = screen.Env()});
    });
    const auto waitFor = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 240s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (install.ReadLog().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    // A key is held across whole frames until its effect is logged.
    const auto holdUntil = [&](const std::string& key, const std::string& line) {
        keyboard.Press(key);
        EXPECT_TRUE(waitFor(line)) << key << " -> " << line << "\n" << install.ReadLog();
        keyboard.Release(key);
    };
    EXPECT_TRUE(waitFor("[Lua] menu shown")) << install.ReadLog();
    keyboard.MovePointer(960, 540);  // the focus follows the pointer onto the window
    holdUntil("Return", "[Lua] redefined");
    EXPECT_TRUE(waitFor("[Lua] return up")) << install.ReadLog();  // a second press is a new edge
    holdUntil("Return", "[Lua] again");
    engine.join();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string log = install.ReadLog();
    EXPECT_EQ(Count(log, "[Lua] start\n"), 1u) << "one press, one action";
    std::size_t pos = 0;
    for (const char* line : {"[Lua] start\n", "[Lua] redefined\n", "[Lua] return up\n", "[Lua] again\n",
                             "[App] Main loop exited\n", "[App] Engine shutdown complete\n"}) {
        const std::size_t found = log.find(line, pos);
        ASSERT_NE(found, std::string::npos) << line << log;
        pos = found;
    }
}

}  // namespace
}  // namespace kavo::test
