#include "engine/scripting/lua_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "engine/audio/audio_engine.h"
#include "engine/scripting/private/lua_api_table.h"
#include "engine/scripting/private/lua_entity.h"
#include "engine/scripting/private/lua_ref.h"
#include "tests/scripting/lua_fixture.h"

namespace kavo::scripting::test {
namespace {

using LuaEngineTest = LuaFixture;

int CountLines(const kavo::test::LogCapture& log, const std::string& message) {
    int n = 0;
    for (const auto& line : log.Lines()) {
        n += line.message == message ? 1 : 0;
    }
    return n;
}

TEST_F(LuaEngineTest, SandboxLeavesExactlyTheKavoTableAndNoEscapes) {
    EXPECT_EQ(Eval("return os, io, require, dofile, loadfile, package, debug, jit, string.dump"),
              Strings(9, "nil"));
    EXPECT_TRUE(log.Has("Lua scripting engine initialized"));

    const char* expected[] = {
        "log", "createEntity", "isAlive", "getPosition", "setPosition", "getRotation", "setRotation", "getScale",
        "setScale", "destroyEntity", "raycast", "getBody", "addForce", "addImpulse", "getVelocity", "setVelocity",
        "playSound", "playSound3D", "isKeyDown", "getAxis", "isActionPressed", "findEntity", "findEntities",
        "getName", "getParam", "setCamera", "releaseCamera", "hudText", "hudStatus", "hudHealth", "hudScore",
        "hudScoreLabel", "hudShow", "hudBanner", "setColor", "setEmissive", "setVisible", "loadScene", "quit",
        "defineMenu", "showMenu", "pushMenu", "popMenu", "hideMenus", "setPaused", "isPaused", "setFullscreen",
        "isFullscreen", "setVolume", "getVolume", "playMusic", "stopMusic", "exec", "spawn", "mousePosition",
        "mouseToWorld", "saveNumber", "loadNumber", "distance", "normalize", "lerp", "randomRange", "getTime",
        "dataTableHas", "dataTableGetFloat", "dataTableGetInt", "dataTableGetBool", "dataTableGetString",
        "experimentVariant"};
    ASSERT_EQ(KavoFunctions().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(KavoFunctions()[i].name, expected[i]) << i;
    }
    EXPECT_EQ(Eval1("local n = 0 for k, v in pairs(kavo) do assert(type(v) == 'function') n = n + 1 end return n"),
              "69");
    // One C function under both names, so they always agree.
    EXPECT_EQ(KavoFunctions()[18].function, KavoFunctions()[20].function);
}

TEST_F(LuaEngineTest, LoadAcceptsTextOnlyAndBytecodeNeverRuns) {
    // A LuaJIT bytecode header: refused whatever follows it.
    EXPECT_EQ(Eval("return load('\\27LJ\\2\\0')"),
              Strings({"nil", "attempt to load chunk with wrong mode"}));
    EXPECT_EQ(Eval1("return (loadstring('\\27LJ\\2\\0'))"), "nil");
    EXPECT_EQ(Eval1("return loadstring('return 1 + 2')()"), "3");
    EXPECT_EQ(Eval1("return load('return x', 'c', 't', {x = 7})()"), "7");
}

TEST_F(LuaEngineTest, BudgetsStopRunawayCallsAndTheStateStaysUsable) {
    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"while true do end", "kavo: instruction budget exceeded"},
        // A numeric loop the JIT compiler would otherwise run without hooks.
        {"local s = 0 for i = 1, 1e12 do s = s + i end return s", "kavo: instruction budget exceeded"},
        {"local t = {} while true do t[#t + 1] = string.rep('x', 1024 * 1024, #t) end", nullptr},
        // One allocation past the limit is refused by the state's allocator.
        {"return #string.rep('x', 300 * 1024 * 1024)", "not enough memory"},
    };
    for (const Case& c : cases) {
        const std::string result = Eval1(c.code);
        if (c.error != nullptr) {
            EXPECT_NE(result.find(c.error), std::string::npos) << c.code << " -> " << result;
        } else {
            EXPECT_TRUE(result.find("kavo: memory budget exceeded") != std::string::npos ||
                        result.find("not enough memory") != std::string::npos)
                << result;
        }
        lua_gc(L(), LUA_GCCOLLECT, 0);
        EXPECT_EQ(Eval1("return 40 + 2"), "42");
    }
}

TEST_F(LuaEngineTest, NonStringErrorObjectsAreNamed) {
    EXPECT_EQ(Eval1("error({})"), "error: (error object is a table value)");
    EXPECT_EQ(Eval1("error(nil)"), "error: (error object is a nil value)");
    EXPECT_EQ(Eval1("error(12, 0)"), "error: 12");
}

TEST_F(LuaEngineTest, SecondInitializeKeepsTheState) {
    lua_State* before = L();
    EXPECT_TRUE(lua.Initialize());
    EXPECT_EQ(L(), before);
    EXPECT_EQ(Module().liveEngines, 1);
}

TEST_F(LuaEngineTest, ScriptCallbacksReportOncePerMessageAndKeepRunning) {
    ASSERT_EQ(luaL_loadstring(L(), R"(
        count = 0
        return { OnUpdate = function(e, dt)
            count = count + 1
            if count <= 3 then error('same', 0) else error('other ' .. e .. ' ' .. dt, 0) end
        end }
    )"), 0);
    const int chunk = luaL_ref(L(), LUA_REGISTRYINDEX);
    std::string error;
    const int id = lua.GetImpl()->CreateInstance(chunk, "s.lua", error);
    ASSERT_EQ(id, 0);
    const EntityID entity{5, 3};
    for (int i = 0; i < 5; ++i) {
        CallScriptOnUpdate(static_cast<std::uint32_t>(id), entity, 0.5);
    }
    EXPECT_EQ(Eval1("return count"), "5");
    EXPECT_EQ(CountLines(log, "OnUpdate error in 's.lua': same"), 1);
    EXPECT_EQ(CountLines(log, "OnUpdate error in 's.lua': other 12884901893 0.5"), 1);
    EXPECT_EQ(lua.GetLastError(), "other 12884901893 0.5");

    // A chunk that returns a number (or nothing) still makes an instance.
    for (const char* code : {"return 5", ""}) {
        ASSERT_EQ(luaL_loadstring(L(), code), 0);
        const int ref = luaL_ref(L(), LUA_REGISTRYINDEX);
        const int next = lua.GetImpl()->CreateInstance(ref, "n.lua", error);
        EXPECT_GT(next, id);
        EXPECT_EQ(lua.GetImpl()->instances.at(static_cast<std::uint32_t>(next)).tableRef, LUA_NOREF);
        CallScriptOnCreate(static_cast<std::uint32_t>(next), entity);  // nothing to call
    }
    ASSERT_EQ(luaL_loadstring(L(), "error('boom', 0)"), 0);
    EXPECT_EQ(lua.GetImpl()->CreateInstance(luaL_ref(L(), LUA_REGISTRYINDEX), "bad.lua", error), -1);
    EXPECT_EQ(error, "boom");
    EXPECT_TRUE(log.Has("Script error in 'bad.lua': boom"));
}

TEST_F(LuaEngineTest, StaleLuaRefsDoNothing) {
    ASSERT_EQ(luaL_loadstring(L(), "return function() called = (called or 0) + 1 end"), 0);
    ASSERT_EQ(BudgetedPCall(L(), 0, 1), 0);
    std::shared_ptr<LuaRef> ref = MakeLuaRef(L());
    lua_pop(L(), 1);
    std::function<void()> callback = VoidCallback(ref);
    lua_pushstring(L(), "fixed");
    std::function<std::string()> text = TextCallback(L(), -1);
    lua_pop(L(), 1);
    ASSERT_TRUE(ref->IsValid());
    callback();
    EXPECT_EQ(Eval1("return called"), "1");

    lua.Shutdown();
    EXPECT_FALSE(ref->IsValid());
    EXPECT_FALSE(ref->Call(nullptr, 0, 0));
    ASSERT_TRUE(lua.Initialize());  // a new state, perhaps at the same address
    EXPECT_FALSE(ref->IsValid());
    callback();
    EXPECT_EQ(Eval1("return called"), "nil");
    EXPECT_EQ(text(), "fixed");
}

TEST_F(LuaEngineTest, SoundCacheClearsOnlyForAnotherAudioEngine) {
    audio::AudioEngine first;
    audio::AudioEngine second;
    lua.SetAudioEngine(&first);
    Module().soundCache["a.wav"] = 7;
    lua.SetAudioEngine(&first);
    EXPECT_EQ(Module().soundCache.size(), 1u);
    lua.SetAudioEngine(&second);
    EXPECT_TRUE(Module().soundCache.empty());
    Module().soundCache["a.wav"] = 7;
    lua.SetAudioEngine(nullptr);
    EXPECT_TRUE(Module().soundCache.empty());
}

TEST_F(LuaEngineTest, LastShutdownLeavesEveryFunctionOnItsFallback) {
    ScriptHost host;
    host.isPaused = [] { return true; };
    SetScriptHost(host);
    ASSERT_EQ(Eval1("return kavo.isPaused()"), "true");
    lua.Shutdown();
    EXPECT_EQ(Module().world, nullptr);
    EXPECT_FALSE(Module().host.isPaused);
    ASSERT_TRUE(lua.Initialize());
    EXPECT_EQ(Eval("return kavo.createEntity(), kavo.isPaused(), kavo.loadScene('x'), kavo.getVolume('master'),"
                   " kavo.getAxis('a'), kavo.isKeyDown('a'), #kavo.findEntities(''), kavo.findEntity('x')"),
              Strings({"nil", "false", "false", "1", "0", "false", "0", "nil"}));
    EXPECT_EQ(Eval("return kavo.raycast(0, 5, 0, 0, -1, 0)"), Strings({"false", "0", "0", "0", "0"}));
    EXPECT_EQ(Eval("return kavo.mousePosition()"), Strings({"-1", "-1"}));
    EXPECT_EQ(Eval("return kavo.mouseToWorld()"), Strings({"false", "0", "0", "0"}));
    EXPECT_EQ(Eval("return kavo.getVelocity(3)"), Strings({"0", "0", "0"}));
    EXPECT_EQ(Eval("return kavo.playSound('x.wav'), kavo.playMusic('m.ogg'), kavo.spawn('p', 1, 2, 3)"),
              Strings({"false", "false", "nil"}));
}

TEST(LuaEntityNumberTest, NumbersNameEntitiesOnlyInRange) {
    struct Case {
        double number;
        EntityID id;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {3.0 * 4294967296.0 + 5.0, EntityID{5, 3}},
        {-1.0, kNullEntity},
        {0.5, EntityID{0, 0}},
        {5.0, EntityID{5, 0}},  // high half 0: the null generation
        {18446744073709551616.0, kNullEntity},
        {1e300, kNullEntity},
        {inf, kNullEntity},
        {-inf, kNullEntity},
        {std::nan(""), kNullEntity},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberToEntityId(c.number), c.id) << c.number;
        EXPECT_EQ(NumberToEntityId(c.number).IsNull(), c.id.IsNull()) << c.number;
    }
    EXPECT_EQ(EntityToNumber(EntityID{5, 3}), 3.0 * 4294967296.0 + 5.0);
}

TEST(LuaEntityNumberTest, IntegersAreClampedNotUndefined) {
    struct Case {
        double number;
        int value;
    };
    const Case cases[] = {{7.9, 7},
                          {-2.5, -2},
                          {std::nan(""), 0},
                          {1e300, std::numeric_limits<int>::max()},
                          {-std::numeric_limits<double>::infinity(), std::numeric_limits<int>::min()}};
    for (const Case& c : cases) {
        EXPECT_EQ(NumberToInt(c.number), c.value) << c.number;
    }
}

TEST(LuaEngineStartTest, FailedStateCreationLeavesTheEngineUninitialized) {
    kavo::test::LogCapture log;
    LuaEngine lua;
    LuaEngine::SimulateStateFailure(true);
    EXPECT_FALSE(lua.Initialize());
    LuaEngine::SimulateStateFailure(false);
    EXPECT_EQ(lua.GetLastError(), "Failed to create Lua state");
    EXPECT_FALSE(lua.IsInitialized());
    EXPECT_TRUE(lua.Initialize());
}

}  // namespace
}  // namespace kavo::scripting::test
