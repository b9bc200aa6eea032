#include "engine/scripting/script_system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/physics_components.h"
#include "engine/core/components/transform.h"
#include "engine/scripting/private/lua_entity.h"
#include "tests/common/placed_entity.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"
#include "tests/scripting/lua_fixture.h"

namespace kavo::scripting::test {
namespace {

// Scripts record what happened with kavo.log, read back as one text.
class ScriptSystemTest : public ScriptWorldFixture {
protected:
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    // Moves the file's stamp on, as a later save would.
    void Touch(const std::string& name, int seconds) {
        const auto path = std::filesystem::path(dir / name);
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(seconds));
    }
    EntityID Scripted(const std::string& path, const glm::vec3& position = glm::vec3(0.0f)) {
        const EntityID id = kavo::test::AddEntityAt(world, position);
        core::Script script;
        std::strncpy(script.path, path.c_str(), sizeof(script.path) - 1);
        world.AddComponent(id, script);
        return id;
    }
    EntityID Body(const core::ShapeDesc& shape, const glm::vec3& position, bool trigger, const char* name) {
        const EntityID id = kavo::test::AddEntityAt(world, position);
        core::RigidBody body;
        body.shape = shape;
        body.isTrigger = trigger;
        world.AddComponent(id, body);
        world.AddComponent(id, core::Name(name));
        return id;
    }
    std::string Events() { return LuaLines(); }
    std::string Number(EntityID id) { return fmt::format("{:.0f}", EntityToNumber(id)); }
    int Count(const std::string& message) {
        int n = 0;
        for (const auto& line : log.Lines()) {
            n += line.message == message ? 1 : 0;
        }
        return n;
    }
};

constexpr const char* kRecorder = R"(
local self = {}
function self.OnCreate(e) kavo.log('create:' .. e) end
function self.OnUpdate(e, dt) kavo.log('update:' .. e) end
function self.OnDestroy(e) kavo.log('destroy:' .. e) end
return self
)";

TEST_F(ScriptSystemTest, EntitiesShareAChunkButNotAnInstance) {
    Write("rec.lua", std::string("kavo.log('chunk ran')\n") + kRecorder);
    const EntityID a = Scripted("rec.lua");
    const EntityID b = Scripted("rec.lua");
    EXPECT_TRUE(log.Has("Script system registered with ECS world"));
    Step();
    // The chunk runs per instance, compiled once.
    EXPECT_EQ(Events(), "chunk ran create:" + Number(a) + " chunk ran create:" + Number(b) + " update:" + Number(a) +
                            " update:" + Number(b));
    EXPECT_EQ(lua.GetImpl()->chunks.size(), 1u);
    EXPECT_NE(world.GetComponent<core::Script>(a)->instance, world.GetComponent<core::Script>(b)->instance);

    // Disabled: no OnUpdate, still running. Destroyed: OnDestroy with its number.
    world.GetComponent<core::Script>(a)->enabled = false;
    Step();
    EXPECT_EQ(Events(), "update:" + Number(b));
    Eval("kavo.destroyEntity(" + Number(b) + ")");
    Step();
    EXPECT_EQ(Events(), "destroy:" + Number(b));
    EXPECT_EQ(script_system::RunningScriptCount(), 1u);

    // The engine's shutdown stops the rest.
    script_system::StopAllScripts();
    EXPECT_EQ(Events(), "destroy:" + Number(a));
    EXPECT_EQ(script_system::RunningScriptCount(), 0u);
}

TEST_F(ScriptSystemTest, FailedStartsWaitForANewStampAndAFixedChunkIsRecompiled) {
    Write("bad.lua", "return {");  // a syntax error
    const EntityID syntax = Scripted("bad.lua");
    Write("late.lua",
          "if not kavo.findEntity('fixed') then error('not yet', 0) end "
          "return { OnCreate = function() kavo.log('late') end }");
    const EntityID late = Scripted("late.lua");
    const EntityID missing = Scripted("missing.lua");
    const EntityID climbing = Scripted("../outside.lua");
    Step(3);
    EXPECT_EQ(Count("Script error in 'bad.lua': [string \"bad.lua\"]:1: unexpected symbol near '<eof>'"), 1);
    EXPECT_EQ(Count("Script error in 'late.lua': not yet"), 1);
    EXPECT_EQ(Count("Failed to read script: missing.lua"), 1);
    EXPECT_EQ(Count("Failed to read script: ../outside.lua"), 1);
    EXPECT_EQ(script_system::RunningScriptCount(), 0u);

    // Fixing the runtime failure alone changes nothing until the file changes.
    world.AddComponent(world.CreateEntity(), core::Name("fixed"));
    Step();
    EXPECT_EQ(Events(), "");
    Write("late.lua", "return { OnCreate = function() kavo.log('rewritten') end }");
    Touch("late.lua", 5);
    Write("bad.lua", "return { OnCreate = function() kavo.log('bad fixed') end }");
    Touch("bad.lua", 5);
    Write("missing.lua", "return { OnCreate = function() kavo.log('found') end }");
    Step();
    EXPECT_EQ(Events(), "bad fixed rewritten found");
    EXPECT_TRUE(world.GetComponent<core::Script>(late)->initialized);
    EXPECT_TRUE(world.GetComponent<core::Script>(syntax)->initialized);
    EXPECT_TRUE(world.GetComponent<core::Script>(missing)->initialized);
    EXPECT_FALSE(world.GetComponent<core::Script>(climbing)->initialized);
}

// A script file larger than the cap is refused before it is read, with one
// line naming the size; one byte smaller it runs. A pipe is never read.
TEST_F(ScriptSystemTest, ScriptFilesPastTheSizeCapAreRefusedWithOneLine) {
    const std::string body = "return { OnCreate = function() kavo.log('ran') end }\n--";
    const auto padded = [&](std::uint64_t size) { return body + std::string(size - body.size(), 'x'); };
    Write("fits.lua", padded(kMaxScriptFileBytes));
    Write("over.lua", padded(kMaxScriptFileBytes + 1));
    Write("huge.lua", padded(64u << 20));
    ASSERT_EQ(::mkfifo((dir / "pipe.lua").c_str(), 0600), 0);
    const EntityID fits = Scripted("fits.lua");
    const EntityID over = Scripted("over.lua");
    const EntityID huge = Scripted("huge.lua");
    const EntityID pipe = Scripted("pipe.lua");
    Step(2);
    EXPECT_EQ(Events(), "ran");
    EXPECT_TRUE(world.GetComponent<core::Script>(fits)->initialized);
    for (const EntityID id : {over, huge, pipe}) {
        EXPECT_FALSE(world.GetComponent<core::Script>(id)->initialized);
    }
    const auto bigger = [](std::uint64_t size) {
        return " (" + std::to_string(size) + " bytes, more than the 1048576 allowed)";
    };
    EXPECT_EQ(Count("Failed to read script: over.lua" + bigger(kMaxScriptFileBytes + 1)), 1);
    EXPECT_EQ(Count("Failed to read script: huge.lua" + bigger(64u << 20)), 1);
    EXPECT_EQ(Count("Failed to read script: pipe.lua (not a regular file)"), 1);
    std::size_t warnings = 0;
    for (const auto& line : log.Lines()) {
        warnings += line.level == core::LogLevel::Warning ? 1 : 0;
    }
    EXPECT_EQ(warnings, 0u) << "one line per refusal, no second one";
}

TEST_F(ScriptSystemTest, ClockAdvancesOncePerStepFromRegistration) {
    Write("clock.lua", "return { OnUpdate = function() kavo.log(string.format('%.4f', kavo.getTime())) end }");
    Scripted("clock.lua");
    Step(3);
    EXPECT_EQ(Events(), "0.0167 0.0333 0.0500");
}

TEST_F(ScriptSystemTest, TriggersReportEnterAndExitOnce) {
    Write("trigger.lua", R"(return {
        OnTriggerEnter = function(t, o) kavo.log('enter:' .. kavo.getName(o)) end,
        OnTriggerExit = function(t, o) kavo.log('exit:' .. kavo.getName(o)) end })");
    const EntityID trigger = Body(core::ShapeDesc::Box(1, 1, 1), {0, 0, 0}, true, "trigger");
    core::Script script;
    std::strcpy(script.path, "trigger.lua");
    world.AddComponent(trigger, script);
    // Touching exactly counts: the sphere's min x (2 - 1) meets the box's max x.
    const EntityID ball = Body(core::ShapeDesc::Sphere(1), {2, 0, 0}, false, "ball");
    const EntityID far = Body(core::ShapeDesc::Sphere(0.5f), {10, 0, 0}, false, "far");
    Step();
    EXPECT_EQ(Events(), "enter:ball");
    Step(2);
    EXPECT_EQ(Events(), "");
    world.GetComponent<Transform>(ball)->position.x = 2.01f;
    Step();
    EXPECT_EQ(Events(), "exit:ball");

    // Disabled: contacts dropped without exits; enabled again: everything enters anew.
    world.GetComponent<Transform>(far)->position.x = 0.5f;
    Step();
    EXPECT_EQ(Events(), "enter:far");
    world.GetComponent<core::Script>(trigger)->enabled = false;
    Step();
    EXPECT_EQ(Events(), "");
    world.GetComponent<core::Script>(trigger)->enabled = true;
    Step();
    EXPECT_EQ(Events(), "enter:far");

    // Destroyed inside the box: no exit.
    world.DestroyEntity(far);
    Step(2);
    EXPECT_EQ(Events(), "");
}


// Many entities failing to start with one script file the same way give one
// error line; a new version of the file that fails again gives one more.
TEST_F(ScriptSystemTest, AStartErrorIsLoggedOncePerFileVersion) {
    Write("boom.lua", "error('boom', 0)");
    for (int i = 0; i < 50; ++i) {
        Scripted("boom.lua");
    }
    Step(2);
    EXPECT_EQ(Count("Script error in 'boom.lua': boom"), 1);
    Touch("boom.lua", 5);
    Step(2);
    EXPECT_EQ(Count("Script error in 'boom.lua': boom"), 2);
    EXPECT_EQ(script_system::RunningScriptCount(), 0u);
}

// A frame begins a bounded number of starts; the scripts held back start in
// the next one, and none is started twice.
TEST_F(ScriptSystemTest, StartsPastTheFrameCapWaitForTheNextFrame) {
    // Counted by the running scripts, not by log lines: the scripts' log
    // allowance (240 lines a second) would drop some of 300.
    Write("count.lua", "return {}");
    const std::size_t total = script_system::kMaxScriptStartsPerFrame + 44;
    for (std::size_t i = 0; i < total; ++i) {
        Scripted("count.lua");
    }
    Step();
    const std::size_t first = script_system::RunningScriptCount();
    EXPECT_GT(first, 0u);
    EXPECT_LE(first, script_system::kMaxScriptStartsPerFrame);
    Step(10);
    EXPECT_EQ(script_system::RunningScriptCount(), total);
}

// Scripts that spend every call's budget share one allowance per frame: one
// of them runs per frame, each in its turn, and a light script, once they are
// known as heavy, runs first in every frame; trigger events come before them.
TEST_F(ScriptSystemTest, SpinningUpdatersShareTheFrameAllowanceAndLightScriptsRecover) {
    Write("light.lua", "local n = 0 return { OnUpdate = function() n = n + 1 kavo.log('light ' .. n) end }");
    Write("spin.lua", "return { OnUpdate = function(e) kavo.log('spin ' .. e) while true do end end }");
    Scripted("light.lua");
    // A trigger with a body inside: its enter is not held back for good.
    Write("gate.lua", "return { OnTriggerEnter = function() kavo.log('enter') end }");
    const EntityID gate = Body(core::ShapeDesc::Box(1, 1, 1), {0, 0, 0}, true, "gate");
    core::Script gateScript;
    std::strcpy(gateScript.path, "gate.lua");
    world.AddComponent(gate, gateScript);
    Body(core::ShapeDesc::Sphere(0.5f), {0, 0, 0}, false, "inside");
    constexpr int kSpinners = 4;
    for (int i = 0; i < kSpinners; ++i) {
        Scripted("spin.lua");
    }
    std::set<std::string> spun;
    std::vector<std::string> frames;
    for (int frame = 0; frame < kSpinners + 3; ++frame) {
        Step();
        std::string text = Events();
        frames.push_back(text);
        // One spinner's call fills a frame's allowance.
        std::size_t spins = 0;
        for (std::size_t at = text.find("spin "); at != std::string::npos; at = text.find("spin ", at + 1)) {
            ++spins;
            spun.insert(text.substr(at, text.find(' ', at + 5) - at));
        }
        EXPECT_EQ(spins, 1u) << text;
    }
    EXPECT_EQ(spun.size(), static_cast<std::size_t>(kSpinners)) << "each spinner had its turn";
    EXPECT_NE(frames[kSpinners].find("light 2 enter spin"), std::string::npos) << frames[kSpinners];
    // Once every spinner has run (and so is heavy), the light script goes first.
    for (std::size_t frame = kSpinners + 1; frame < frames.size(); ++frame) {
        EXPECT_EQ(frames[frame].rfind("light ", 0), 0u) << frames[frame];
    }
    EXPECT_TRUE(log.Has("OnUpdate error in 'spin.lua': kavo: instruction budget exceeded") ||
                log.Has("OnUpdate error in 'spin.lua': kavo: time budget exceeded"));
}

// More enters in one step than a step dispatches: the rest follow in later
// steps, each exactly once.
TEST_F(ScriptSystemTest, TriggerEventsPastTheStepCapWaitForLaterSteps) {
    Write("crowd.lua", R"(local n = 0 return {
        OnUpdate = function() kavo.log('entered ' .. n) end,
        OnTriggerEnter = function() n = n + 1 end })");
    const EntityID trigger = Body(core::ShapeDesc::Box(5, 5, 5), {0, 0, 0}, true, "trigger");
    core::Script script;
    std::strcpy(script.path, "crowd.lua");
    world.AddComponent(trigger, script);
    const std::size_t bodies = script_system::kMaxTriggerEventsPerStep + 904;
    for (std::size_t i = 0; i < bodies; ++i) {
        Body(core::ShapeDesc::Sphere(0.5f), {float(i % 9) - 4.0f, 0, float(i % 7) - 3.0f}, false, "b");
    }
    Step();  // starts the script, finds the enters and dispatches the first of them
    EXPECT_EQ(Events(), "entered 0");
    EXPECT_GE(script_system::PendingTriggerEventCount(), bodies - script_system::kMaxTriggerEventsPerStep);
    Step(10);
    Events();
    Step();
    EXPECT_EQ(Events(), "entered " + std::to_string(bodies));
    EXPECT_EQ(script_system::PendingTriggerEventCount(), 0u);
}

// The last OnDestroy of every script shares one allowance at shutdown: a
// hundred that spin cannot hold the engine for a hundred budgets. The first
// spends it all; the others are released without their last word.
TEST_F(ScriptSystemTest, ShutdownGivesAllLastWordsOneAllowance) {
    Write("stuck.lua", "return { OnDestroy = function() kavo.log('last') while true do end end }");
    constexpr int kScripts = 100;
    for (int i = 0; i < kScripts; ++i) {
        Scripted("stuck.lua");
    }
    Step();
    ASSERT_EQ(script_system::RunningScriptCount(), static_cast<std::size_t>(kScripts));
    script_system::StopAllScripts();
    EXPECT_EQ(Count("[Lua] last"), 1);
    EXPECT_TRUE(log.Has(fmt::format(
        "{} scripts stopped without OnDestroy: the shutdown allowance for scripts was spent", kScripts - 1)));
    EXPECT_EQ(script_system::RunningScriptCount(), 0u);
}

}  // namespace
}  // namespace kavo::scripting::test
