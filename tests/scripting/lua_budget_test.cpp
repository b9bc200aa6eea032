// The VM's own limits: the nesting of C functions that call back into Lua,
// each script's share of the memory, and running out of memory anywhere the
// engine works in the state.
#include <gtest/gtest.h>

#include <string>

#include "tests/scripting/lua_fixture.h"

namespace kavo::scripting::test {
namespace {

using LuaBudgetTest = LuaFixture;

// Recursion through each C function that calls back into Lua ends in the
// script's own error, which pcall catches, instead of overflowing the C
// stack (gsub crashed the engine so, inside pcall too).
TEST_F(LuaBudgetTest, RecursionThroughCFunctionsIsTheScriptsError) {
    const char* cases[] = {
        "local function f() return (string.gsub('x', 'x', f)) end return pcall(f)",
        "local t t = setmetatable({}, {__index = function() return (string.gsub('x', 'x', t)) end})"
        " return pcall(string.gsub, 'x', 'x', t)",
        "local function f() table.sort({2, 1}, function(a, b) f() return a < b end) end return pcall(f)",
        "local function f() return assert(load(function() assert(f()) end)) end return pcall(f)",
        // A reader called deep inside an expression keeps the parser's frames
        // for every open parenthesis: the stack runs out long before 200 levels.
        "local function f() local i = 0 return assert(load(function() i = i + 1"
        " if i == 1 then return 'return ' elseif i < 190 then return '(' elseif i == 190 then assert(f()) end end))"
        " end return pcall(f)",
        "local t = setmetatable({}, {__tostring = function(s) return string.format('%s', s) end})"
        " return pcall(string.format, '%s', t)",
        "local t = setmetatable({}, {__tostring = function(s) return ('%s'):format(s) end})"
        " return pcall(tostring, t)",
        "local t = setmetatable({}, {__tostring = function(s) print(s) return 'x' end}) return pcall(print, t)",
        "local function f() local _, e = coroutine.resume(coroutine.create(f)) error(e, 0) end return pcall(f)",
        "local function f() return coroutine.wrap(f)() end return pcall(f)",
        "local t t = setmetatable({}, {__index = function(_, k) return string.gsub(k, '.', t) end})"
        " return pcall(function() return t.x end)",
    };
    for (const char* code : cases) {
        const Strings results = Eval(code);
        ASSERT_EQ(results.size(), 2u) << code;
        EXPECT_EQ(results[0], "false") << code;
        // After the position of the call that went too deep.
        EXPECT_TRUE(results[1].ends_with(kCStackOverflow)) << code << "\n" << results[1];
        EXPECT_EQ(Eval1("return 40 + 2"), "42") << code;
    }
    // An xpcall handler runs on top of the C frames that raised the error:
    // counted too. This recursion branches at every level, so what ends it
    // is the budget (of instructions or of time, whichever comes first).
    const std::string branching = Eval1("local function f() return xpcall(function() return string.gsub('x', 'x', f) end,"
                                        " function(e) return (string.gsub('y', 'y', f)) end) end return f()");
    EXPECT_TRUE(branching == std::string("error: ") + kBudgetExceeded ||
                branching == std::string("error: ") + kTimeExceeded)
        << branching;
    EXPECT_EQ(Eval1("return 40 + 2"), "42");
    // Short of the limit, the nesting works.
    EXPECT_EQ(Eval1("local n = 0 local function f() n = n + 1 if n < 150 then string.gsub('x', 'x', f) end end"
                    " f() return n"),
              "150");
}

using LuaMemoryTest = ScriptWorldFixture;

// One script hoarding memory runs out of its own share; the other script
// goes on allocating and logging on every step (before, the hoard took the
// whole state and every script failed with it).
TEST_F(LuaMemoryTest, AHoardIsTheHoardersErrorOnly) {
    // Steps of 1 MiB and a light worker: calls of a few milliseconds, which
    // the frame's shared script allowance never cuts short, even on a
    // loaded machine under the sanitizers.
    Scripted("hoard.lua", R"(
        local kept = {}
        return { OnUpdate = function()
          kept[#kept + 1] = string.rep('x', 2^20) .. #kept
          if #kept % 4 == 0 then kavo.log('kept ' .. #kept) end
        end })");
    Scripted("worker.lua", R"(
        local steps = 0
        return { OnUpdate = function()
          local t = {}
          for i = 1, 200 do t[i] = tostring(i) .. steps end
          steps = steps + 1
          if steps % 8 == 0 then kavo.log('worker ' .. steps) end
        end })");
    constexpr int kSteps = 288;  // 288 MiB asked for: past every script's share and the whole state
    Step(kSteps);
    EXPECT_TRUE(log.Contains("OnUpdate error in 'hoard.lua': not enough memory"));
    // Its garbage (each copy made on the way) was collected before it was
    // refused: it kept most of its share.
    EXPECT_TRUE(log.Has("[Lua] kept 16"));
    EXPECT_FALSE(log.Contains("OnUpdate error in 'worker.lua'"));
    EXPECT_TRUE(log.Has("[Lua] worker " + std::to_string(kSteps)));
}

int RefTrue(lua_State* state) {
    lua_pushboolean(state, 1);
    luaL_ref(state, LUA_REGISTRYINDEX);
    return 0;
}

// The engine keeps each compiled chunk and each script's table by reference
// in the state's registry. Running out of memory when the registry has to
// grow is that script's error, and the engine goes on to the next script
// (before, the chunk's reference was made outside a protected call and the
// process aborted).
TEST_F(LuaMemoryTest, OutOfMemoryWhereTheEngineKeepsAScriptIsThatScriptsError) {
    // Near the registry's growth to 2048 slots (16 KiB), which is refused.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(lua_cpcall(L(), RefTrue, nullptr), 0);
    }
    FailLargeAllocationsForTest(L(), 12 * 1024);
    int refused = 0;
    for (int i = 0; i < 600 && refused < 4; ++i) {
        const std::string name = "s" + std::to_string(i) + ".lua";
        Scripted(name, "return {}");
        lua.SetLastError("");
        Step();
        if (!lua.GetLastError().empty()) {
            EXPECT_NE(lua.GetLastError().find("not enough memory"), std::string::npos) << lua.GetLastError();
            ++refused;
        }
    }
    FailLargeAllocationsForTest(L(), 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(Eval1("return 40 + 2"), "42");
}

}  // namespace
}  // namespace kavo::scripting::test
