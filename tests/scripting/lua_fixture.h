#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/ecs/world.h"
#include "engine/scripting/lua_engine.h"
#include "engine/scripting/private/lua_budget.h"
#include "engine/scripting/private/lua_module_state.h"
#include "engine/scripting/private/lua_sandbox.h"
#include "engine/scripting/script_host.h"
#include "engine/scripting/script_system.h"
#include "tests/common/log_capture.h"
#include "tests/common/placed_entity.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"

namespace kavo::scripting::test {

/// An initialized Lua engine over a world, with helpers that run Lua text in
/// its state the way the engine runs script callbacks: in a script
/// environment of its own, under the budget.
class LuaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lua.Initialize());
        lua.SetWorld(&world);
        MakeEnvironment();
    }
    void TearDown() override { lua.Shutdown(); }

    lua_State* L() { return lua.GetImpl()->state; }

    /// A fresh script environment for the chunks Load compiles from now on
    /// (after a re-initialization, for the new state).
    void MakeEnvironment() {
        ASSERT_EQ(lua_cpcall(L(), &LuaFixture::RefEnvironment, &environment), 0);
    }
    /// Compiles the text into a function running in the fixture's script
    /// environment, left on the stack; false (nothing left) when it does
    /// not compile.
    bool Load(const std::string& code) {
        if (luaL_loadstring(L(), code.c_str()) != 0) {
            return false;
        }
        lua_rawgeti(L(), LUA_REGISTRYINDEX, environment);
        lua_setfenv(L(), -2);
        return true;
    }

    /// Every result of the chunk as Lua's tostring gives it; an error gives
    /// one element "error: <text>".
    std::vector<std::string> Eval(const std::string& code) {
        lua_State* state = L();
        const int base = lua_gettop(state);
        if (!Load(code) || BudgetedPCall(state, 0, LUA_MULTRET) != 0) {
            // The chunk's own position prefix is left out, so oracles read as the raised text.
            std::string text = "error: " + std::regex_replace(ErrorText(state, -1), std::regex(R"(^\[string "[^\n]*"\]:\d+: )"), "");
            lua_settop(state, base);
            return {text};
        }
        std::vector<std::string> results;
        for (int i = base + 1; i <= lua_gettop(state); ++i) {
            lua_getglobal(state, "tostring");
            lua_pushvalue(state, i);
            lua_call(state, 1, 1);
            results.emplace_back(lua_tostring(state, -1));
            lua_pop(state, 1);
        }
        lua_settop(state, base);
        return results;
    }
    /// The single result of the chunk as text.
    std::string Eval1(const std::string& code) {
        const std::vector<std::string> results = Eval(code);
        return results.empty() ? "<none>" : results.front();
    }

    /// The "[Lua] " lines logged (kavo.log) since the last call, joined with
    /// spaces: what scripts record, in the order they ran.
    std::string LuaLines() {
        std::string joined;
        for (; luaLinesRead < log.Lines().size(); ++luaLinesRead) {
            const std::string& message = log.Lines()[luaLinesRead].message;
            if (log.Lines()[luaLinesRead].level == core::LogLevel::Info && message.rfind("[Lua] ", 0) == 0) {
                joined += (joined.empty() ? "" : " ") + message.substr(6);
            }
        }
        return joined;
    }

    kavo::test::LogCapture log;
    core::World world;
    LuaEngine lua;
    int environment = LUA_NOREF;

    /// Installs a host whose defineMenu keeps the last definition in `spec`.
    static void CaptureMenusInto(MenuSpec& spec) {
        ScriptHost host;
        host.defineMenu = [&spec](const std::string&, MenuSpec s) {
            spec = std::move(s);
            return true;
        };
        SetScriptHost(host);
    }

private:
    static int RefEnvironment(lua_State* state) {
        int* ref = static_cast<int*>(lua_touserdata(state, 1));
        PushScriptEnvironment(state);
        *ref = luaL_ref(state, LUA_REGISTRYINDEX);
        return 0;
    }
    std::size_t luaLinesRead = 0;
};

/// A LuaFixture whose world runs the script system over script files in a
/// content folder of its own.
class ScriptWorldFixture : public LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        script_system::Register(world, lua);
    }
    void TearDown() override {
        script_system::StopAllScripts();
        LuaFixture::TearDown();
    }
    /// Writes the script file and adds an entity that runs it.
    EntityID Scripted(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        const EntityID id = kavo::test::AddEntityAt(world, glm::vec3(0.0f));
        core::Script script;
        std::strncpy(script.path, name.c_str(), sizeof(script.path) - 1);
        world.AddComponent(id, script);
        return id;
    }
    void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i) {
            world.RunSystems(1.0 / 60.0);
        }
    }

    kavo::test::TempDir dir;
    kavo::test::ScopedVfsRoot root{dir.Str()};
};

using Strings = std::vector<std::string>;

}  // namespace kavo::scripting::test
