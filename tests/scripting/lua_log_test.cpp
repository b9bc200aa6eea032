// What scripts write to the log: kavo.log and print within their allowances,
// every shown text cut and escaped, error lines bounded and told once; and
// each script's own random numbers.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/scripting/private/lua_log.h"
#include "tests/scripting/lua_fixture.h"

namespace kavo::scripting::test {
namespace {

using LuaLogTest = ScriptWorldFixture;

int CountStarting(const kavo::test::LogCapture& log, const std::string& prefix) {
    int n = 0;
    for (const auto& line : log.Lines()) {
        n += line.message.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

// Scripts flooding the log show a few lines per call and per second each,
// and cannot take the lines kept for quiet scripts: the quiet script's every
// line gets through. What was dropped is told in one line.
TEST_F(LuaLogTest, FloodingScriptsDoNotSilenceTheOthers) {
    constexpr int kFlooders = 4;
    for (int f = 0; f < kFlooders; ++f) {
        Scripted("flood" + std::to_string(f) + ".lua", R"(
            local calls = 0
            return { OnUpdate = function()
              calls = calls + 1
              for i = 1, 1000 do kavo.log('flood ' .. calls .. ' ' .. i) print('printed', i) end
            end })");
    }
    Scripted("quiet.lua", R"(
        local calls = 0
        return { OnUpdate = function() calls = calls + 1 kavo.log('quiet ' .. calls) end })");
    constexpr int kSteps = 6;
    Step(kSteps);
    for (int i = 1; i <= kSteps; ++i) {
        EXPECT_TRUE(log.Has("[Lua] quiet " + std::to_string(i))) << i;
        EXPECT_FALSE(log.Has("[Lua] flood " + std::to_string(i) + " 17")) << i;
    }
    EXPECT_FALSE(log.Has("[Lua] printed\t17"));
    // kavo.log and print share a call's 32 lines; each second holds 240 at most
    // (the steps may straddle two).
    EXPECT_EQ(CountStarting(log, "[Lua] flood 1 "), 16 * kFlooders);
    EXPECT_LE(CountStarting(log, "[Lua] "), static_cast<int>(2 * kLogLinesPerSecond));

    FlushScriptLogDrops();
    EXPECT_TRUE(log.Contains(" log lines dropped (past 32 a call or 96 a second per script, or 240 a second in all)"));
}

// Shown texts: control bytes escaped (a script cannot forge a log line),
// long ones cut; refusals name the whole text the script gave.
TEST_F(LuaLogTest, ShownTextsAreEscapedAndCut) {
    Eval("kavo.log('a\\nb\\0c\\27[31m' .. string.rep('x', 2000))");
    EXPECT_TRUE(log.Has("[Lua] a\\x0Ab\\x00c\\x1B[31m" + std::string(1014, 'x') + " [cut: 986 more bytes]"));
    Eval("print('p', 1, nil, setmetatable({}, {__tostring = function() return 'T' end}))");
    EXPECT_TRUE(log.Has("[Lua] p\t1\tnil\tT"));
    Eval("print(string.rep('y', 3000), 'z')");
    EXPECT_TRUE(log.Has("[Lua] " + std::string(1024, 'y') + " [cut: 1978 more bytes]"));

    // A script's error keeps only what a line shows, however long the script made it.
    Scripted("huge.lua", "error(string.rep('e', 4 * 2^20), 0)");
    Step();
    EXPECT_EQ(lua.GetLastError(), std::string(1024, 'e') + " [cut: 4193280 more bytes]");
    EXPECT_TRUE(log.Contains("Script error in 'huge.lua': eeee"));

    EXPECT_EQ(Eval1("kavo.exec('echo\\0quit')"), "error: kavo.exec: 'echo\\x00quit' is not a command scripts may run");
    EXPECT_EQ(Eval1("kavo.exec(string.rep('q', 100) .. ' 1')"),
              "error: kavo.exec: '" + std::string(64, 'q') + " [cut: 36 more bytes]' is not a command scripts may run");
}

// Script error lines: escaped, and at most so many a second, the rest told
// as a count; a menu callback failing on every frame says so once per
// distinct message.
TEST_F(LuaLogTest, ErrorLinesAreBoundedAndToldOnce) {
    for (int i = 0; i < 100; ++i) {
        Scripted("e" + std::to_string(i) + ".lua", "error('bad\\nline " + std::to_string(i) + "', 0)");
    }
    Step();
    EXPECT_TRUE(log.Has("Script error in 'e0.lua': bad\\x0Aline 0"));
    EXPECT_LE(CountStarting(log, "Script error in "), static_cast<int>(kErrorLinesPerSecond));
    FlushScriptLogDrops();
    EXPECT_TRUE(log.Contains(" script error lines dropped (past 64 a second)"));

    MenuSpec spec;
    CaptureMenusInto(spec);
    ASSERT_EQ(Eval1("n = 0 kavo.defineMenu('m', {status = function() n = n + 1 error(n < 5 and 'same' or 'other', 0) end})"
                    " return 'ok'"),
              "ok");
    log.Clear();
    for (int frame = 0; frame < 8; ++frame) {
        EXPECT_EQ(spec.status(), "");
    }
    EXPECT_EQ(CountStarting(log, "[Lua] menu callback: same"), 1);
    EXPECT_EQ(CountStarting(log, "[Lua] menu callback: other"), 1);
}

// math.random is each environment's own: one script seeding or drawing does
// not change another's numbers, a seed gives its sequence again, and
// environments left unseeded differ.
TEST_F(LuaLogTest, EachEnvironmentHasItsOwnRandomNumbers) {
    const int first = environment;
    MakeEnvironment();
    const int second = environment;
    const std::string draw = "return math.random(), math.random(1000000), math.random(-5, 5)";

    environment = first;
    const Strings unseededFirst = Eval(draw);
    environment = second;
    EXPECT_NE(Eval(draw), unseededFirst);

    environment = first;
    const Strings alone = Eval("math.randomseed(7) " + draw + ", math.random()");
    Eval("math.randomseed(7)");
    const Strings head = Eval(draw);
    environment = second;
    Eval("math.randomseed(7) for i = 1, 10 do math.random() end");
    environment = first;
    Strings interleaved = head;
    interleaved.push_back(Eval1("return math.random()"));
    EXPECT_EQ(interleaved, alone);

    EXPECT_EQ(Eval1("for i = 1, 1000 do local r = math.random(3) local s = math.random(5, 6) local u = math.random()"
                    " if r < 1 or r > 3 or r % 1 ~= 0 or s < 5 or s > 6 or u < 0 or u >= 1 then return 'out' end"
                    " end return 'in range'"),
              "in range");
}

}  // namespace
}  // namespace kavo::scripting::test
