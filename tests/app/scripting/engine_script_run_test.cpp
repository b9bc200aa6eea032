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

// Writes a project whose start-up scene holds a crate and one scripted
// entity, "Driver" (p/game.lua), and one more per extra script ("Extra<i>",
// p/extra<i>.lua).
void WriteScriptProject(const std::filesystem::path& dir, const std::string& name, const std::string& script,
                        const std::vector<std::string>& extraScripts = {}) {
    // "Confirm" lets a script see the Return key.
    WriteTestFile(dir / "p" / "game.kavoproj",
                  R"({"name": ")" + name + R"(", "settings": {"startupScene": "p/game.kavoscene",
                      "inputBindings": [{"name": "Confirm", "source": "Enter"}]}})");
    std::string extras;
    for (std::size_t i = 0; i < extraScripts.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        extras += R"(, {"Name": "Extra)" + n +
                  R"(", "Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
                      "Script": {"path": "p/extra)" + n + R"(.lua"}})";
        WriteTestFile(dir / "p" / ("extra" + n + ".lua"), extraScripts[i]);
    }
    WriteTestFile(dir / "p" / "game.kavoscene", R"({"version": 2, "entities": [
        {"Name": "Crate", "Transform": {"position": [-9, 1, 0], "rotation": [1, 0, 0, 0], "scale": [2, 2, 2]},
         "MeshComponent": {"meshID": 0, "materialID": 0, "visible": true, "useLightmap": false}},
        {"Name": "Driver", "Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
         "Script": {"path": "p/game.lua"}})" + extras + "]}");
    WriteTestFile(dir / "p" / "game.lua", script);
}

TEST(ScriptHostRun, ValuesOutliveTheRunAndRefusalsReachTheLog) {
    EngineInstall install;
    WriteScriptProject(install.Dir(), "Demo", R"(
        kavo.log('before ' .. tostring(kavo.loadNumber('best')))
        kavo.saveNumber('best', 12.5)
        kavo.log('huge ' .. tostring((pcall(kavo.saveNumber, string.rep('k', 1100000), 1))))
        kavo.log('nan ' .. tostring((pcall(kavo.saveNumber, 'nan', 0/0))))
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
         {"[info] [Scripting] [Lua] before nil\n", "[info] [Scripting] [Lua] huge false\n",
          "[info] [Scripting] [Lua] nan false\n", "[info] [Scripting] [Lua] after 12.5\n",
          "[error] [App] kavo.loadScene: 'missing.kavoscene' not found\n", "[info] [Scripting] [Lua] missing false\n",
          "[warning] [Asset] VFS: refused path '../p/game.kavoscene' (absolute or outside the content root)\n",
          "[info] [Scripting] [Lua] climbing false\n",
          "[warning] [Asset] VFS: refused path '/etc/hostname' (absolute or outside the content root)\n",
          "[info] [Scripting] [Lua] spawned nil\n",
          "[error] [Scripting] OnUpdate error in 'p/game.lua': [string \"p/game.lua\"]:13: kavo.hudShow: "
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

// Texts of megabytes handed to the console and the HUD are refused at their
// caps, so the process stays small where 256 history entries of 4 MB held a
// gigabyte; a script file past its size cap is refused with one line before
// it is read, and the frames go on to the script's own quit.
TEST(ScriptHostRun, HugeTextsAndAnOversizeScriptFileAreRefusedAndTheProcessStaysSmall) {
    EngineInstall install;
    WriteScriptProject(install.Dir(), "Demo", R"(
        local big = string.rep('x', 4 * 1024 * 1024)
        -- Made once: a frame's script allowance is about 250 ms, and building
        -- 4 MB strings in every call would spend it before the calls are made.
        local line = 'echo ' .. big
        local n, refused, accepted, short = 0, 0, 0, 0
        local function huge(f, ...)
            if pcall(f, ...) then accepted = accepted + 1 else refused = refused + 1 end
        end
        return { OnUpdate = function()
            n = n + 1
            if n <= 20 then
                for i = 1, 16 do
                    huge(kavo.exec, line)
                    huge(kavo.hudText, big)
                end
                huge(kavo.hudStatus, big)
                huge(kavo.hudBanner, big, 1)
                huge(kavo.hudScoreLabel, big)
                if pcall(kavo.exec, 'echo short') then short = short + 1 end
            elseif n == 21 then
                -- Catch-up steps share one frame's allowance, so a loaded
                -- machine may cut a tick short: what counts is that no huge
                -- text was taken and that short ones still are.
                kavo.log('huge texts taken ' .. accepted .. ', refused ' .. (refused >= 100 and 'many' or refused)
                         .. ', short lines taken ' .. (short > 0 and 'some' or 'none'))
                kavo.quit()
            end
        end })",
                       {"kavo.log('the oversize script ran')\n--" + std::string(2u << 20, 'x')});
    const ProcessResult run = install.Run({"--headless", "--project=p/game.kavoproj"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string refusal = "[error] [Scripting] Failed to read script: p/extra1.lua (" +
                                std::to_string((2u << 20) + 38) + " bytes, more than the 1048576 allowed)\n";
    EXPECT_EQ(Count(run.out, refusal), 1u) << run.out.substr(0, 4000);
    EXPECT_EQ(Count(run.out, "extra1.lua"), 1u) << "one line names the refused file";
    EXPECT_EQ(Count(run.out, "the oversize script ran"), 0u);
    EXPECT_NE(run.out.find("[info] [Scripting] [Lua] huge texts taken 0, refused many, short lines taken some\n"),
              std::string::npos)
        << run.out.substr(0, 4000);
    // Each 4 MB line kept in the console's history would hold 1 GB.
    EXPECT_LT(run.maxRssKb, 400 * 1024) << "peak resident memory";
}

// Every way out of the sandbox a scene script could try, in the real engine:
// each is refused (an error or nothing), no file appears, other scripts keep
// their string methods, a script whose table fails on every read is only an
// error line, and the frames go on to the script's own quit.
TEST(ScriptHostRun, EveryEscapeIsRefusedAndTheFramesGoOn) {
    EngineInstall install;
    const std::string pwned = (install.Dir() / "pwned").string();
    std::string escapes = R"(
        local cases = {
          function() module('os') return execute('touch PWNED-module-os') end,
          function() module('io') return open('/etc/hostname'):read('*a') end,
          function() module('io') return popen('uname -a'):read('*a') end,
          function() module('package') return preload.ffi().C.system('touch PWNED-ffi') end,
          function() module('debug') sethook() return 'no hook' end,
          function() return require('ffi').C end,
          function() return os.execute('touch PWNED-os') end,
          function() return os.exit end,
          function() return io.open('PWNED-io', 'w') end,
          function() return package.loaded.os.execute('touch PWNED-loaded') end,
          function() return debug.getregistry() end,
          function() return getfenv(0).os end,
          function() return getfenv(print).io end,
          function() setfenv(1, {}) return 'env' end,
          function() return loadstring('return os.execute')()('touch PWNED-loadstring') end,
          function() return load('return io', 'x', 't', 5)().open('/etc/hostname') end,
          function() return load('\27LJ\2\0')() end,
          function() return string.dump(print) end,
          function() return jit.off() end,
          function() return newproxy(true) end,
          function() getmetatable('').__index.find = nil return 'string methods' end,
          function() collectgarbage('stop') return 'collector' end,
          function() return kavo.exec('r.worldstream /etc') end,
          function() return kavo.exec('dlc.mount x /etc/passwd') end,
          function() return kavo.exec('r.vsm.testcaster.loadtex /etc/passwd') end,
          function() return kavo.exec('crash.drain http://127.0.0.1:9') end,
          function() return kavo.exec('save pwned') end,
          function() return kavo.loadScene('/etc/hostname') end,
        }
        for i, case in ipairs(cases) do
          local ok, result = pcall(case)
          kavo.log('case ' .. i .. ((ok and result) and (': ESCAPED ' .. tostring(result)) or ': refused'))
        end
        kavo.log('cases done')
        local n = 0
        return { OnUpdate = function()
            n = n + 1
            if n == 10 then kavo.log('frames go on'); kavo.quit() end
        end })";
    for (std::size_t at = escapes.find("PWNED"); at != std::string::npos; at = escapes.find("PWNED", at)) {
        escapes.replace(at, 5, pwned);
    }
    WriteScriptProject(install.Dir(), "Escapes", escapes,
                       {"return { OnUpdate = function() kavo.log('find ' .. tostring(('abc'):find('b'))) end }",
                        "return setmetatable({}, {__index = function() error('hostile index', 0) end})"});
    const ProcessResult r = install.Run({"--headless", "--project=p/game.kavoproj"});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    for (int i = 1; i <= 28; ++i) {
        EXPECT_NE(r.out.find("[Lua] case " + std::to_string(i) + ": refused\n"), std::string::npos) << i << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("ESCAPED"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[Lua] cases done\n"), std::string::npos);
    EXPECT_NE(r.out.find("[Lua] find 2\n"), std::string::npos) << "another script's string methods";
    EXPECT_EQ(Count(r.out, "error in 'p/extra2.lua': hostile index\n"), 1u) << r.out;
    EXPECT_NE(r.out.find("[Lua] frames go on\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[App] Engine shutdown complete\n"), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(install.Dir())) {
        EXPECT_EQ(entry.path().filename().string().find("pwned"), std::string::npos) << entry.path();
    }
}

// An engine stuck in a runaway script (one that catches the budget's end,
// spends its time inside a library function, in a finaliser or on files)
// still ends on SIGTERM within a second (here with a wide margin), cleanly,
// and the script still gets its last OnDestroy.
TEST(ScriptHostRun, ATermSignalEndsAnEngineStuckInARunawayScript) {
    const char* spins[] = {
        "local function spin() while true do end end while true do pcall(spin) end",
        "while true do xpcall(function() while true do end end, function() while true do end end) end",
        "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
        "while true do pcall(string.find, string.rep('a', 40), string.rep('a*', 40) .. 'b') end",
        "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end p = nil "
        "while true do collectgarbage() end",
        "local i = 0 while true do i = i + 1 kavo.saveNumber('k', i) end",
        "local s = string.rep('x', 8 * 1024 * 1024) while true do local c = s .. s end",
    };
    for (const char* spin : spins) {
        EngineInstall install;
        WriteScriptProject(install.Dir(), "Stuck", std::string(R"(
            return {
              OnUpdate = function() kavo.log('spinning') )") + spin + R"( end,
              OnDestroy = function() local n = 0 for i = 1, 100000 do n = n + i end kavo.log('last word ' .. n) end })");
        ProcessOptions options;
        options.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
        options.signalWhenText = "[Lua] spinning";
        options.timeoutMs = 30000;
        const ProcessResult r = install.Run({"--headless", "--project=p/game.kavoproj"}, options);
        EXPECT_EQ(r.exitCode, 0) << spin << "\n" << r.err;
        EXPECT_GE(r.secondsAfterSignal, 0.0) << spin;
        EXPECT_LT(r.secondsAfterSignal, 5.0) << spin;
        const std::string log = install.ReadLog();
        EXPECT_NE(log.find("Shutdown requested by signal"), std::string::npos) << spin;
        EXPECT_NE(log.find("[Lua] last word 5000050000\n"), std::string::npos) << spin << "\n" << log;
    }
}

// A prefab whose script spawns the prefab again, twenty times per start:
// the starts multiply every frame. A frame begins only a bounded number of
// them, so the frames go on to their limit, and SIGTERM ends the run.
TEST(ScriptHostRun, ASelfSpawningPrefabLetsTheFramesGoOnAndATermSignalEndsIt) {
    const auto write = [](const EngineInstall& install) {
        WriteScriptProject(install.Dir(), "Bombs", R"(
            local n = 0
            return {
              OnCreate = function() kavo.spawn('p/bomb.kavoprefab', 0, 0, 0) end,
              OnUpdate = function() n = n + 1 kavo.log('tick ' .. n) end })");
        WriteTestFile(install.Dir() / "p" / "bomb.kavoprefab",
                      R"({"Name": "Bomb", "Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0],
                          "scale": [1, 1, 1]}, "Script": {"path": "p/bomb.lua"}})");
        WriteTestFile(install.Dir() / "p" / "bomb.lua",
                      "for i = 1, 20 do pcall(kavo.spawn, 'p/bomb.kavoprefab', 0, 0, 0) end");
    };
    {
        EngineInstall install;
        write(install);
        const ProcessResult r = install.Run({"--headless", "--project=p/game.kavoproj", "--frames=20"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("[App] --frames limit reached (20)"), std::string::npos) << r.out.substr(0, 4000);
    }
    {
        EngineInstall install;
        write(install);
        ProcessOptions options;
        options.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
        options.signalWhenText = "[Lua] tick 8\n";
        options.timeoutMs = 40000;
        const ProcessResult r = install.Run({"--headless", "--project=p/game.kavoproj"}, options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_GE(r.secondsAfterSignal, 0.0);
        EXPECT_LT(r.secondsAfterSignal, 5.0);
        EXPECT_NE(install.ReadLog().find("Shutdown requested by signal"), std::string::npos);
    }
}

// Ten scripts that spin in every OnUpdate share the frame's allowance with
// a light one: the frames go on at speed and the light script, once the
// spinners are known as heavy, updates in every frame.
TEST(ScriptHostRun, SpinningUpdatersLeaveTheFrameRateAndTheLightScriptsAlone) {
    EngineInstall install;
    WriteScriptProject(install.Dir(), "Spinners",
                       "local n = 0 return { OnUpdate = function() n = n + 1 kavo.log('tick ' .. n) end }",
                       std::vector<std::string>(10, "return { OnUpdate = function() while true do end end }"));
    const ProcessResult r = install.Run({"--headless", "--project=p/game.kavoproj", "--frames=30"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("[App] --frames limit reached (30)"), std::string::npos);
    EXPECT_GE(Count(r.out, "[Lua] tick "), 15u) << r.out;
}

// Sixty scripts whose OnDestroy spins: at shutdown their last words share
// one allowance, which the first spends; the rest are released without it
// and the engine ends soon after SIGTERM.
TEST(ScriptHostRun, SpinningLastWordsShareOneAllowanceAtShutdown) {
    EngineInstall install;
    WriteScriptProject(install.Dir(), "LastWords", "return { OnUpdate = function() kavo.log('running') end }",
                       std::vector<std::string>(60, "return { OnDestroy = function() kavo.log('last word') "
                                                    "while true do end end }"));
    ProcessOptions options;
    options.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
    options.signalWhenText = "[Lua] running";
    options.timeoutMs = 60000;
    const ProcessResult r = install.Run({"--headless", "--project=p/game.kavoproj"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GE(r.secondsAfterSignal, 0.0);
    EXPECT_LT(r.secondsAfterSignal, 5.0);
    const std::string log = install.ReadLog();
    EXPECT_EQ(Count(log, "[Lua] last word\n"), 1u) << log;
    // The driver (no OnDestroy) may be among the scripts released after it.
    EXPECT_NE(log.find(" scripts stopped without OnDestroy: the shutdown allowance for scripts was spent\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[App] Engine shutdown complete\n"), std::string::npos);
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
        // The desktop settings the baselines were drawn with, not the software device's tier.
        {"--game", "--project=p/game.kavoproj", "--frames=10", "--frame-dt=0.01", "--mobile-tier=off",
         "--screenshot=" + (dir / name)},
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
