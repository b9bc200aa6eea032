#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/core/ecs/world.h"
#include "engine/scripting/lua_engine.h"
#include "engine/scripting/private/lua_budget.h"
#include "engine/scripting/private/lua_module_state.h"
#include "tests/common/log_capture.h"

namespace kavo::scripting::test {

/// An initialized Lua engine over a world, with helpers that run Lua text in
/// its state the way the engine runs script callbacks.
class LuaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lua.Initialize());
        lua.SetWorld(&world);
    }
    void TearDown() override { lua.Shutdown(); }

    lua_State* L() { return lua.GetImpl()->state; }

    /// Every result of the chunk as Lua's tostring gives it; an error gives
    /// one element "error: <text>".
    std::vector<std::string> Eval(const std::string& code) {
        lua_State* state = L();
        const int base = lua_gettop(state);
        if (luaL_loadstring(state, code.c_str()) != 0 || BudgetedPCall(state, 0, LUA_MULTRET) != 0) {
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

    kavo::test::LogCapture log;
    core::World world;
    LuaEngine lua;
};

using Strings = std::vector<std::string>;

}  // namespace kavo::scripting::test
