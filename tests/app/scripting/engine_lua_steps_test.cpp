// The Lua steps of a headless engine: scripts of a scene started, called and
// stopped before audio goes, and an engine that runs on without Lua. Brought
// up in process, in a child run beside a private copy of this executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/app/engine.h"
#include "engine/scripting/lua_engine.h"
#include "tests/common/child_run.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

// Counts overlapping matches, since each search resumes one character after the last hit: "aa" in
// "aaa" gives 2. The test below compares the count with 1, so a line that is logged twice fails
// just like one that is absent.
int Occurrences(const std::string& text, const std::string& piece) {
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

// Brings the engine up, runs it for exactly the given number of frames and shuts it down. The
// ASSERT leaves only this function when it fails, so a caller with more work after it would carry
// on, with the failure recorded.
void RunHeadless(const char* project, int frames) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string args[] = {exe, "--headless", std::string("--project=") + project, "--frames=" + std::to_string(frames)};
    // These pointers reach into the strings of args, so args has to stay in scope while argv is
    // used. There is no closing null entry, so the count given to Initialize must match the number
    // of entries.
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
    Engine engine;
    ASSERT_TRUE(engine.Initialize(4, argv));
    engine.Run();
    EXPECT_EQ(engine.GetFrameCount(), static_cast<std::uint64_t>(frames));
    engine.Shutdown();
}

// An identity transform, with w first in the rotation. It has no comma at either end; the JSON
// pieces around it supply them.
constexpr const char* kTransform = R"("Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]})";

TEST(EngineLuaStepsTest, ScriptedSceneRunsItsCallbacksAndStopsBeforeAudio) {
    // The body runs in two processes. The parent writes the project, starts this same test in a
    // copied executable and reads the log left behind; the child skips this block and runs the
    // engine.
    if (!test::IsChildRun()) {
        test::TempDir dir;
        test::WriteTestFile(dir.Path() / "p" / "lua.kavoproj",
                            R"({"name": "Lua", "settings": {"startupScene": "p/s.kavoscene"}})");
        // The trigger box spans y 1 to 3. The ball starts at y 4 with radius 0.25, so it touches
        // the box after falling 0.75 m and is clear of it after 3.25 m. Moving either body changes
        // how many frames the exit needs.
        test::WriteTestFile(dir.Path() / "p" / "s.kavoscene", std::string(R"({"version": 2, "entities": [
            {"Name": "Probe", )") + kTransform + R"(, "Script": {"path": "p/probe.lua"}},
            {"Name": "Err", )" + kTransform + R"(, "Script": {"path": "p/err.lua"}},
            {"Name": "Trigger", "Transform": {"position": [0, 2, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
             "RigidBody": {"motionType": 0, "isTrigger": true, "shape": {"type": 1, "half": [1, 1, 1]}},
             "Script": {"path": "p/trigger.lua"}},
            {"Name": "Ball", "Transform": {"position": [0, 4, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
             "RigidBody": {"motionType": 2, "mass": 1, "shape": {"type": 0, "radius": 0.25}}}]})");
        // The key count pins the size of the kavo table, so adding or removing a binding means
        // updating the expected 69. The or-chain prints nil only if no listed function or library
        // is reachable; os and string themselves must exist, or indexing them would raise an
        // error.
        test::WriteTestFile(dir.Path() / "p" / "probe.lua", R"(
            local n = 0
            for _ in pairs(kavo) do n = n + 1 end
            kavo.log('keys=' .. n)
            kavo.log('escapes=' .. tostring(os.execute or io or require or dofile or loadfile or package or debug
                                           or jit or module or getfenv or string.dump))
            return { OnDestroy = function(e) kavo.log('probe stopped ' .. e) end })");
        // Level 0 keeps Lua from putting the script position before the message, so the log line
        // can be matched exactly. The callback fails whenever it runs, yet the line is expected
        // once.
        test::WriteTestFile(dir.Path() / "p" / "err.lua",
                            "return { OnUpdate = function() error('every step', 0) end }");
        test::WriteTestFile(dir.Path() / "p" / "trigger.lua", R"(return {
            OnTriggerEnter = function(t, o) kavo.log('enter ' .. kavo.getName(o)) end,
            OnTriggerExit = function(t, o) kavo.log('exit ' .. kavo.getName(o)) end })");
        const test::ProcessResult r = test::RunCurrentTestInCopy(dir.Path());
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::string log = test::ReadTestFile(dir.Path() / "Saved" / "Logs" / "Engine.log");
        // The closing newline is part of each match, so keys=69 cannot be satisfied by keys=690.
        // The last number, 2^32, is the Probe entity's handle as OnDestroy receives it.
        for (const char* line : {"[Scripting] Lua scripting engine initialized\n",
                                 "[Scripting] Script system registered with ECS world\n", "[Scripting] [Lua] keys=69\n",
                                 "[Scripting] [Lua] escapes=nil\n", "[Scripting] OnUpdate error in 'p/err.lua': every step\n",
                                 "[Scripting] [Lua] enter Ball\n", "[Scripting] [Lua] exit Ball\n",
                                 "[Scripting] [Lua] probe stopped 4294967296\n"}) {
            EXPECT_EQ(Occurrences(log, line), 1) << line << log;
        }
        // The log is written in order, so positions in the text stand for order in time: the
        // ball's exit comes first, then the script's OnDestroy.
        EXPECT_LT(log.find("[Lua] exit Ball"), log.find("[Lua] probe stopped"));
        EXPECT_LT(log.find("[Lua] probe stopped"), log.find("AudioEngine shut down"));
        return;
    }
    // 60 steps: the ball falls 2 m through the trigger box and leaves it.
    RunHeadless("p/lua.kavoproj", 60);
}

TEST(EngineLuaStepsTest, EngineRunsOnWithoutLuaWhenItCannotStart) {
    if (!test::IsChildRun()) {
        test::TempDir dir;
        const test::ProcessResult r = test::RunCurrentTestInCopy(dir.Path());
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::string log = test::ReadTestFile(dir.Path() / "Saved" / "Logs" / "Engine.log");
        EXPECT_NE(log.find("[error] [App] Lua scripting failed to initialize: Failed to create Lua state\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Script system registered"), std::string::npos);
        return;
    }
    // Has to be set before Initialize, which is where the Lua state is created. Setting it in the
    // child process keeps the simulated failure away from other tests.
    scripting::LuaEngine::SimulateStateFailure(true);
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string args[] = {exe, "--headless", "--frames=3"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
    Engine engine;
    ASSERT_TRUE(engine.Initialize(3, argv));
    // Initialize succeeds even though Lua did not start, so code that uses GetLua has to expect
    // null.
    EXPECT_EQ(engine.GetLua(), nullptr);
    engine.Run();
    EXPECT_EQ(engine.GetFrameCount(), 3u);
    engine.Shutdown();
}

}  // namespace
}  // namespace kavo::app
