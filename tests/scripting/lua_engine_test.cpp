/*
 * Runs small Lua programs in the engine's sandbox and compares what they return, log or raise with
 * what a script is allowed to do. Most tests use the fixture's engine and script environment: Eval
 * gives a chunk's results as strings, with a raised error as one string starting with `error: `.
 * Other tests go below that, to script instances, registry references and the state shared through
 * Module(). After a call that was cut short or failed, the tests often evaluate `40 + 2` to prove
 * the state still works. A test that shuts the engine down must initialize it again and make a new
 * environment before it evaluates anything.
 */
#include "engine/scripting/lua_engine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>

#include "engine/audio/audio_engine.h"
#include "engine/core/stop_request.h"
#include "engine/scripting/private/lua_api_table.h"
#include "engine/scripting/private/lua_entity.h"
#include "engine/scripting/private/lua_ref.h"
#include "tests/scripting/lua_fixture.h"

namespace kavo::scripting::test {
namespace {

using LuaEngineTest = LuaFixture;

// Compares whole messages, so a longer line that merely contains the text is not counted. That
// lets a test tell an error logged once from the same error logged on every call.
int CountLines(const kavo::test::LogCapture& log, const std::string& message) {
    int n = 0;
    for (const auto& line : log.Lines()) {
        n += line.message == message ? 1 : 0;
    }
    return n;
}

TEST_F(LuaEngineTest, KavoHoldsExactlyItsFunctions) {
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
    // An assertion, because the loop below indexes both lists by the same position and would run
    // past the end of the shorter one. The order is fixed too: the positions 18 and 20 used at the
    // end of the test are `isKeyDown` and `isActionPressed`.
    ASSERT_EQ(KavoFunctions().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(KavoFunctions()[i].name, expected[i]) << i;
    }
    // Counts again from inside Lua. Two table entries with the same name would collapse into one
    // key and give fewer than 69, so adding a function means changing this number as well as the
    // list above.
    EXPECT_EQ(Eval1("local n = 0 for k, v in pairs(kavo) do assert(type(v) == 'function') n = n + 1 end return n"),
              "69");
    // One C function under both names, so they always agree.
    EXPECT_EQ(KavoFunctions()[18].function, KavoFunctions()[20].function);
}

// Every way out of the sandbox that a script could try: each is refused with
// nil or an error, and the script goes on.
TEST_F(LuaEngineTest, EveryEscapeRouteIsRefused) {
    struct Case {
        const char* code;
        Strings result;
    };
    // In the case with a reader function, the first call turns `f_done` from nil to true and hands
    // over `return debug`; the second turns it to false and returns nil, which ends the chunk. The
    // `\27LJ` strings start like LuaJIT bytecode, which is refused whether or not a mode is given.
    // `string.rep = nil` leaves `('ab'):rep(2)` working because methods are looked up through the
    // string metatable, not through the script's own `string` table.
    const Case cases[] = {
        // Loaders, modules and the libraries that reach the process.
        {"module('os')", {"error: attempt to call global 'module' (a nil value)"}},
        {"return require, package, debug, io, dofile, loadfile, getfenv, setfenv, newproxy, jit, ffi, gcinfo, bit",
         Strings(13, "nil")},
        {"return os.execute, os.exit, os.getenv, os.remove, os.rename, os.tmpname, os.setlocale", Strings(7, "nil")},
        {"return type(os.clock()), type(os.time()), os.date('!%Y', 0)", {"number", "number", "1970"}},
        {"return string.dump, string.find == ('').find", {"nil", "false"}},
        // Chunks a script loads run in its own environment, whatever it asks.
        {"return loadstring('return os.execute, io, package, _G == _G._G')()", {"nil", "nil", "nil", "true"}},
        {"return load('return module, os.getenv', 'x', 'b')()", {"nil", "nil"}},
        {"return load('return io', 'x', 't', 5)()", {"nil"}},
        {"local f = load(function() f_done = not f_done return f_done and 'return debug' or nil end) return f()",
         {"nil"}},
        {"return load('return x', 'c', 't', {x = 7})()", {"7"}},
        {"return load('\\27LJ\\2\\0')", {"nil", "attempt to load chunk with wrong mode"}},
        {"return (loadstring('\\27LJ\\2\\0'))", {"nil"}},
        {"return loadstring('return 1 + 2')()", {"3"}},
        // The string metatable is every script's: locked.
        {"return getmetatable('')", {"false"}},
        {"getmetatable('').__index.rep = nil", {"error: attempt to index a boolean value"}},
        {"return pcall(setmetatable, '', {})", {"false", "bad argument #1 to '?' (table expected, got string)"}},
        {"string.rep = nil return ('ab'):rep(2)", {"abab"}},
        // The collector is every script's too.
        {"collectgarbage('stop')", {"error: collectgarbage: option 'stop' would change the collector for every script"}},
        {"collectgarbage('setpause', 1000)",
         {"error: collectgarbage: option 'setpause' would change the collector for every script"}},
        {"return collectgarbage('count') > 0, collectgarbage(), type(collectgarbage('step'))",
         {"true", "0", "boolean"}},
        // No finaliser can be made to run outside the budget.
        {"return getmetatable(setmetatable({}, {__gc = function() while true do end end})).__gc ~= nil",
         {"true"}},
        // The environment is the script's own, and names nothing else.
        {"return rawget(_G, 'os') == os, _G._G == _G, rawget(_G, 'kavo') == kavo", {"true", "true", "true"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eval(c.code), c.result) << c.code;
    }
    // Lua 5.1 semantics, which LuaJIT follows, give tables no finalisers, so `__gc` stays an
    // ordinary field there. If the collector did run it, its endless loop would start here,
    // outside any budgeted call.
    lua_gc(L(), LUA_GCCOLLECT, 0);  // the table above with a looping __gc is collected: nothing runs
    EXPECT_EQ(Eval1("return 40 + 2"), "42");
}

// One script changing its libraries, its globals or the string methods
// changes nothing for another.
TEST_F(LuaEngineTest, EachScriptHasItsOwnLibraries) {
    // The method call at the end still gives `A` although `string.upper` is already nil, as it
    // does not go through the table the script has changed.
    ASSERT_EQ(Eval("string.upper = nil table.insert = nil math.floor = nil kavo.log = nil os.clock = nil "
                   "coroutine.wrap = nil pairs = nil shared = 1 return ('a'):upper()"),
              Strings{"A"});
    // Later Eval calls run in the new environment, while the state stays the same. Anything the
    // first script changed in a table common to both would therefore show up below, as would its
    // global `shared`.
    MakeEnvironment();  // another script
    EXPECT_EQ(Eval("return string.upper('a'), type(table.insert), math.floor(1.5), type(kavo.log), "
                   "type(os.clock), type(coroutine.wrap), type(pairs), shared"),
              Strings({"A", "function", "1", "function", "function", "function", "function", "nil"}));
}

TEST_F(LuaEngineTest, BudgetsStopRunawayCallsAndTheStateStaysUsable) {
    struct Case {
        const char* code;
        const char* error;
    };
    // A null error marks the case that may end in either of two ways: the memory budget is noticed
    // between instructions, or an allocation is refused first. That case passes `#t` as the
    // separator of string.rep so that each string differs; Lua interns strings, so equal ones
    // would share one copy and the table would hardly grow.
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
        // Frees what the stopped call left behind before the next evaluation. The sum must then
        // succeed, which shows that neither the spent instructions nor the memory in use are
        // carried over into a new call.
        lua_gc(L(), LUA_GCCOLLECT, 0);
        EXPECT_EQ(Eval1("return 40 + 2"), "42");
    }
}

// Once the budget is spent the call ends: whatever the script wraps around
// the spin (pcall, xpcall and its handler, coroutines) cannot run on, and
// work done inside library functions (backtracking patterns, sorting,
// shifting, unpacking, parsing) and by single instructions that copy long
// strings counts as well.
TEST_F(LuaEngineTest, RunawayCallsEndWhateverTheScriptCatches) {
    // The pattern cases are built to explode. Thirty `a*` against thirty `a` and a missing `b` can
    // be split in about 1.2e17 ways before the match fails. `%b()` over 5000 opening brackets
    // scans to the end from each start, some 12.5 million steps for a single pass. All of that
    // happens inside one library call, where a count of Lua instructions alone would see almost
    // nothing.
    const char* cases[] = {
        "local function spin() while true do end end while true do pcall(spin) end",
        "while true do pcall(pcall, pcall, error, 'x') end",
        "while true do xpcall(function() while true do end end, function(e) return e end) end",
        "xpcall(function() while true do end end, function(e) while true do end end) return 'escaped'",
        "while true do local co = coroutine.create(function() while true do end end) coroutine.resume(co) end",
        "while true do pcall(coroutine.wrap(function() while true do end end)) end",
        "local ok = pcall(function() while true do end end) while true do end",
        "local s = string.rep('a', 30) while true do pcall(string.find, s, string.rep('a*', 30) .. 'b') end",
        "local s = string.rep('a', 25) .. 'b' while true do s:gsub(string.rep('a?', 25) .. string.rep('a', 25), '') end",
        "local s = string.rep('(', 5000) while true do for _ in s:gmatch('%b()') do end end",
        "local t = {} for i = 1, 100000 do t[i] = i end while true do pcall(table.sort, t, function(a, b) return a > b end) end",
        "local t = {} for i = 1, 1000000 do t[i] = i end while true do table.insert(t, 1, 0) table.remove(t, 1) end",
        "local t = {} for i = 1, 7000 do t[i] = i end while true do local n = select('#', unpack(t)) end",
        "local s = string.rep('9', 16 * 1024 * 1024) while true do local n = tonumber(s) end",
        "local s = string.rep('x', 1024 * 1024) while true do local c = s .. s end",
        "local t = {} for i = 1, 1000000 do t[i] = i end while true do local m = table.maxn(t) end",
        "local s = string.rep('ab', 4096 * 1024) while true do local i = s:find('abababababababababc', 1, true) end",
    };
    for (const char* code : cases) {
        // An Eval1 that returns at all is half the test, since each of these chunks would
        // otherwise spin on. The text is searched for rather than compared because the error may
        // carry a prefix or a position.
        const std::string result = Eval1(code);
        // The instructions or the time the budget allows, whichever runs out first.
        EXPECT_TRUE(result.find(kBudgetExceeded) != std::string::npos ||
                    result.find(kTimeExceeded) != std::string::npos)
            << code << " -> " << result;
        lua_gc(L(), LUA_GCCOLLECT, 0);
        EXPECT_EQ(Eval1("return 40 + 2"), "42") << code;
    }
}

// Script string patterns are matched by the engine's own matcher, which
// counts its steps: its results and errors are LuaJIT's.
TEST_F(LuaEngineTest, PatternFunctionsAgreeWithLuaJit) {
    // Puts LuaJIT's own string table into the script environment as `native`, so that one chunk
    // can reach both matchers. The global has to be read through the C API, because inside the
    // environment `string` is already the sandbox's table. setfield pops the library, and the last
    // pop removes the environment.
    lua_rawgeti(L(), LUA_REGISTRYINDEX, environment);
    lua_getglobal(L(), "string");  // the library's own, outside the sandbox
    lua_setfield(L(), -2, "native");
    lua_pop(L(), 1);
    // `S` stands for the library and is replaced by `string` or `native` before each run, so no
    // expected values are written down. Many calls sit on edges: a start of -10 in a string of
    // three is moved up to 1, `a*ab` on `aaab` must give back one `a` to match, and 33 nested
    // captures are one more than Lua's usual limit of 32.
    const char* calls[] = {
        "S.find('hello world', 'o w')", "S.find('hello', 'l+')", "S.find('hello', '^h')", "S.find('hello', 'o$')",
        "S.find('a.b', '.', 1, true)", "S.find('abc', '', 10)", "S.find('abc', 'b', -1)", "S.find('abc', 'b', -10)",
        "S.find('abc', 'c', 0)", "S.find('abc', 'c', 2.9)", "S.find('a+b', 'a+b', 1, true)", "S.find('a+b', '+', 1)",
        "S.find('x', 'x', 5)", "S.find('', '')", "S.find('aXb', '%u')", "S.find('hello', '()ll()')",
        "S.match('  trim me  ', '^%s*(.-)%s*$')", "S.match('key = value', '(%w+)%s*=%s*(%w+)')",
        "S.match('f(a(b)c)d', '%b()')", "S.match('THE (quick) fox', '%f[%a]%a+', 5)", "S.match('aaa', 'a-b')",
        "S.match('abab', '(ab)%1')", "S.match('x]', '[%]]')", "S.match('a]b', '[]]')", "S.match('a-b', '[a-]+')",
        "S.match('0x1F', '%x+', 3)", "S.match('caf\\195\\169', '[\\128-\\255]+')", "S.match('ab1', '[^%a]')",
        "S.match('a\\0b', '%z')", "S.match('2024-01-02', '(%d+)-(%d+)-(%d+)')", "S.match('  x', '^%s*()')",
        "S.match('hello', '(h)(e)(l)(l)(o)')", "S.match('a,b;c', '[%p]')", "S.match('\\t x', '%s+()%S')",
        "S.match('ab', 'a?b?c?$')", "S.match('aaab', 'a*ab')", "S.match('[x]', '%[(.-)%]')", "S.match('x$', '$$')",
        "S.match('a$b', 'a$b')", "S.match('abc', '%Ab')", "S.match('AbC', '%l')", "S.match('\\1A', '%c')",
        "S.match('a', '%1')", "S.match('a', '%')", "S.match('a', '[a')", "S.match('a', '(a')", "S.match('a', 'a)')",
        "S.match('a', '%f')", "S.match('a', '%b')", "S.match('a', '%bx')",
        "S.match('a', string.rep('(', 33) .. 'a' .. string.rep(')', 33))",
        "S.match(string.rep('a', 300), string.rep('a?', 300))", "S.match('abc', '(()b)')", "S.match('ab', '(a)(%2)')",
        "S.gsub('hello world', 'o', '0')", "S.gsub('hello', '', '-')", "S.gsub('abc', '%w', '%0%0')",
        "S.gsub('abc', '(%w)', '%1-')", "S.gsub('$name is $age', '%$(%w+)', {name = 'x', age = 1})",
        "S.gsub('abc', '%w', function(c) if c == 'b' then return nil end return c:upper() end)",
        "S.gsub('abc', 'b', '%')", "S.gsub('abc', '%w', '%2')", "S.gsub('abc', 'b', 5)", "S.gsub('aaa', 'a', 'b', 2)",
        "S.gsub('aaa', 'a', 'b', 1.9)", "S.gsub('aaa', '^a', 'b')", "S.gsub('abc', '.', {a = true})",
        "S.gsub('abc', 'b', false)", "S.gsub('a b', '%s', '%%')", "S.gsub('abc', '', '')", "S.gsub('x', 'x', '%x')",
        "S.gsub('hello', '(l)(l)', '%2%1')", "S.gsub('abc', '()', '%1')",
    };
    for (const char* call : calls) {
        const std::string expression = std::string("return ") + call;
        const std::string native = std::regex_replace(expression, std::regex(R"(\bS\.)"), "native.");
        // Compares the complete result lists, so positions, captures and the replacement count of
        // gsub must agree, and so must the message when both sides fail.
        EXPECT_EQ(Eval(std::regex_replace(expression, std::regex(R"(\bS\.)"), "string.")), Eval(native)) << call;
    }
    // The loop takes two values per match. A pattern without captures yields the whole match and
    // nil, as in `one/nil two/nil three/nil`, while `()%d+()` on `a1b22` yields positions: `2/3
    // 4/6`.
    const char* iterations[] = {"'one two  three', '%a+'", "'k=v, a=b', '(%w+)=(%w+)'", "'abc', ''", "'^a^a', '^a'",
                                "'a1b22', '()%d+()'"};
    for (const char* arguments : iterations) {
        const std::string loop = std::string("local t = {} for a, b in S.gmatch(") + arguments +
                                 ") do t[#t + 1] = tostring(a) .. '/' .. tostring(b) end return table.concat(t, ' ')";
        EXPECT_EQ(Eval(std::regex_replace(loop, std::regex(R"(\bS\.)"), "string.")),
                  Eval(std::regex_replace(loop, std::regex(R"(\bS\.)"), "native.")))
            << arguments;
    }
}

// Lua turns numbers into strings, so 12 arrives as its text; the level 0 keeps the position out of
// it. A table or nil has no such text and is reported by its type.
TEST_F(LuaEngineTest, NonStringErrorObjectsAreNamed) {
    EXPECT_EQ(Eval1("error({})"), "error: (error object is a table value)");
    EXPECT_EQ(Eval1("error(nil)"), "error: (error object is a nil value)");
    EXPECT_EQ(Eval1("error(12, 0)"), "error: 12");
}

// A repeated Initialize must not replace the state, since registry references made in the old one
// would mean nothing in the new. It must not count the engine twice in `liveEngines` either.
TEST_F(LuaEngineTest, SecondInitializeKeepsTheState) {
    lua_State* before = L();
    EXPECT_TRUE(lua.Initialize());
    EXPECT_EQ(L(), before);
    EXPECT_EQ(Module().liveEngines, 1);
}

TEST_F(LuaEngineTest, ScriptCallbacksReportOncePerMessageAndKeepRunning) {
    ASSERT_EQ(luaL_loadstring(L(), R"(
        local count = 0
        return { OnUpdate = function(e, dt)
            count = count + 1
            kavo.log('call ' .. count)
            if count <= 3 then error('same', 0) else error('other ' .. e .. ' ' .. dt, 0) end
        end }
    )"), 0);
    // luaL_ref pops the compiled chunk and keeps it in the registry, so CreateInstance is handed a
    // number and the stack is empty again. The check of lua_gettop at the end relies on this.
    const int chunk = luaL_ref(L(), LUA_REGISTRYINDEX);
    std::string error;
    const int id = lua.GetImpl()->CreateInstance(chunk, "s.lua", error);
    ASSERT_EQ(id, 0);
    const EntityID entity{5, 3};
    // Calls 1 to 3 raise `same`, calls 4 and 5 raise one identical `other` message: five errors,
    // but two log lines. `count` lives in the chunk's closure, so it goes on rising after each
    // failure, which the five `call` lines prove.
    for (int i = 0; i < 5; ++i) {
        CallScriptOnUpdate(static_cast<std::uint32_t>(id), entity, 0.5);
    }
    EXPECT_EQ(LuaLines(), "call 1 call 2 call 3 call 4 call 5");
    EXPECT_EQ(CountLines(log, "OnUpdate error in 's.lua': same"), 1);
    // The script sees the entity as one number, generation times 2^32 plus index: 3 * 4294967296 +
    // 5 = 12884901893.
    EXPECT_EQ(CountLines(log, "OnUpdate error in 's.lua': other 12884901893 0.5"), 1);
    EXPECT_EQ(lua.GetLastError(), "other 12884901893 0.5");

    // A chunk that returns a number (or nothing) still makes an instance.
    for (const char* code : {"return 5", ""}) {
        ASSERT_EQ(luaL_loadstring(L(), code), 0);
        const int ref = luaL_ref(L(), LUA_REGISTRYINDEX);
        const int next = lua.GetImpl()->CreateInstance(ref, "n.lua", error);
        EXPECT_GT(next, id);
        // Without a table there is nothing to look a callback up in, and the instance says so with
        // LUA_NOREF. The id is still valid and larger than the earlier one.
        EXPECT_EQ(lua.GetImpl()->instances.at(static_cast<std::uint32_t>(next)).tableRef, LUA_NOREF);
        CallScriptOnCreate(static_cast<std::uint32_t>(next), entity);  // nothing to call
    }
    ASSERT_EQ(luaL_loadstring(L(), "error('boom', 0)"), 0);
    // A chunk that raises an error gives no instance: the result is -1, and the message goes both
    // to the caller's `error` and to the log under the script's name.
    EXPECT_EQ(lua.GetImpl()->CreateInstance(luaL_ref(L(), LUA_REGISTRYINDEX), "bad.lua", error), -1);
    EXPECT_EQ(error, "boom");
    EXPECT_TRUE(log.Has("Script error in 'bad.lua': boom"));
    EXPECT_EQ(lua_gettop(L()), 0) << "the stack is left as it was";
}

// The engine reads a script's table through its metatable: an __index that
// fails or never ends is that script's error, reported like a failing
// callback, and everything goes on.
TEST_F(LuaEngineTest, AHostileInstanceTableIsTheScriptsErrorNotTheEngines) {
    struct Case {
        const char* chunk;
        const char* error;
    };
    const Case cases[] = {
        {"return setmetatable({}, {__index = function() error('no such field', 0) end})", "no such field"},
        {"return setmetatable({}, {__index = function() while true do end end})", "kavo: instruction budget exceeded"},
        {"local t = {} setmetatable(t, {__index = t}) return t", "loop in gettable"},
        {"return setmetatable({}, {__index = function() return setmetatable({}, {__call = function() "
         "error('called', 0) end}) end})",
         ""},  // not a function: nothing is called
    };
    std::uint32_t last = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(luaL_loadstring(L(), c.chunk), 0);
        std::string error;
        const int id = lua.GetImpl()->CreateInstance(luaL_ref(L(), LUA_REGISTRYINDEX), "hostile.lua", error);
        // Creation succeeds even for these tables, because `__index` is first triggered when the
        // engine looks up a callback, not when the chunk returns its table.
        ASSERT_GE(id, 0) << c.chunk;
        last = static_cast<std::uint32_t>(id);
        // Drops whatever creation logged, so that the line count below covers just the four
        // callbacks.
        log.Clear();
        const std::function<void()> calls[] = {
            [&] { CallScriptOnCreate(last, EntityID{1, 1}); },
            [&] { CallScriptOnUpdate(last, EntityID{1, 1}, 0.5); },
            [&] { CallScriptOnTrigger(last, true, EntityID{1, 1}, EntityID{2, 1}); },
            [&] { CallScriptOnDestroy(last, EntityID{1, 1}); },
        };
        for (const auto& call : calls) {
            // Resets the stored error so that each of the four callbacks has to set it anew. The
            // log cannot show this, as it takes a repeated message once per instance; OnCreate
            // runs first and so gets the line.
            lua.SetLastError("");
            call();
            EXPECT_NE(lua.GetLastError().find(c.error), std::string::npos) << c.chunk << " -> " << lua.GetLastError();
        }
        if (*c.error == '\0') {
            EXPECT_TRUE(log.Lines().empty()) << c.chunk;
        } else {
            // One line for the instance's one message.
            EXPECT_TRUE(log.Contains("OnCreate error in 'hostile.lua': ")) << c.chunk;
            EXPECT_TRUE(log.Contains(c.error)) << c.chunk;
            EXPECT_EQ(log.Lines().size(), 1u) << c.chunk;
        }
        EXPECT_EQ(lua_gettop(L()), 0) << c.chunk;
        ReleaseScriptInstance(last);
    }
    EXPECT_EQ(Eval1("return 40 + 2"), "42");
}

TEST_F(LuaEngineTest, StaleLuaRefsDoNothing) {
    ASSERT_TRUE(Load("return function() called = (called or 0) + 1 end"));
    // Runs the chunk with no arguments and one result, which leaves the function it returned on
    // top of the stack. MakeLuaRef makes its reference without removing the value, hence the pop
    // after it.
    ASSERT_EQ(BudgetedPCall(L(), 0, 1), 0);
    std::shared_ptr<LuaRef> ref = MakeLuaRef(L());
    lua_pop(L(), 1);
    std::function<void()> callback = VoidCallback(ref);
    lua_pushstring(L(), "fixed");
    // A text callback made from a plain string keeps its text on the C++ side: the last line of
    // the test still gets `fixed` although the state it came from is gone.
    std::function<std::string()> text = TextCallback(L(), -1);
    lua_pop(L(), 1);
    ASSERT_TRUE(ref->IsValid());
    callback();
    EXPECT_EQ(Eval1("return called"), "1");

    lua.Shutdown();
    EXPECT_FALSE(ref->IsValid());
    EXPECT_FALSE(ref->Call(nullptr, 0, 0));
    // Validity cannot rest on comparing state pointers, as the new state may be allocated where
    // the old one was. An old registry number used in the new state could name some unrelated
    // value.
    ASSERT_TRUE(lua.Initialize());  // a new state, perhaps at the same address
    MakeEnvironment();
    EXPECT_FALSE(ref->IsValid());
    // Calling through the stale reference must neither fail nor reach the new environment, so
    // `called` is nil there rather than 1 or 2.
    callback();
    EXPECT_EQ(Eval1("return called"), "nil");
    EXPECT_EQ(text(), "fixed");
}

TEST_F(LuaEngineTest, SoundCacheClearsOnlyForAnotherAudioEngine) {
    audio::AudioEngine first;
    audio::AudioEngine second;
    lua.SetAudioEngine(&first);
    Module().soundCache["a.wav"] = 7;
    // Setting the same engine again keeps the cache, while another engine or null empties it: the
    // cached 7 was stored for the engine in use at that time.
    lua.SetAudioEngine(&first);
    EXPECT_EQ(Module().soundCache.size(), 1u);
    lua.SetAudioEngine(&second);
    EXPECT_TRUE(Module().soundCache.empty());
    Module().soundCache["a.wav"] = 7;
    // Besides checking null, this leaves the fixture's engine without a pointer to `second`, which
    // is destroyed when the test body ends, before the fixture.
    lua.SetAudioEngine(nullptr);
    EXPECT_TRUE(Module().soundCache.empty());
}

TEST_F(LuaEngineTest, LastShutdownLeavesEveryFunctionOnItsFallback) {
    ScriptHost host;
    host.isPaused = [] { return true; };
    SetScriptHost(host);
    ASSERT_EQ(Eval1("return kavo.isPaused()"), "true");
    // The world and the host functions belong to the module, not to one state, and go when the
    // last engine shuts down. The Initialize below does not bring them back, so the calls after it
    // run with no host.
    lua.Shutdown();
    EXPECT_EQ(Module().world, nullptr);
    EXPECT_FALSE(Module().host.isPaused);
    ASSERT_TRUE(lua.Initialize());
    MakeEnvironment();
    EXPECT_EQ(Eval("return kavo.createEntity(), kavo.isPaused(), kavo.loadScene('x'), kavo.getVolume('master'),"
                   " kavo.getAxis('a'), kavo.isKeyDown('a'), #kavo.findEntities(''), kavo.findEntity('x')"),
              Strings({"nil", "false", "false", "1", "0", "false", "0", "nil"}));
    // The fallbacks keep the number of results, so `local hit, x, y, z, d = kavo.raycast(...)`
    // gets numbers and not nil. In the same way, findEntities gives an empty table that can still
    // be looped over.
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
    // The low 32 bits are the index and the high 32 bits the generation. 0.5 is cut to 0, and
    // 18446744073709551616 is 2^64, the first value too large for 64 bits. Negative, infinite and
    // NaN input must be rejected before the cast, which C++ leaves undefined for them.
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
    // The way back: a double holds whole numbers exactly up to 2^53, so 12884901893 survives the
    // trip unchanged.
    EXPECT_EQ(EntityToNumber(EntityID{5, 3}), 3.0 * 4294967296.0 + 5.0);
}

TEST(LuaEntityNumberTest, IntegersAreClampedNotUndefined) {
    struct Case {
        double number;
        int value;
    };
    // The fraction is cut towards zero, so -2.5 gives -2 and not -3. NaN compares false with both
    // limits, so it needs a case of its own and becomes 0.
    const Case cases[] = {{7.9, 7},
                          {-2.5, -2},
                          {std::nan(""), 0},
                          {1e300, std::numeric_limits<int>::max()},
                          {-std::numeric_limits<double>::infinity(), std::numeric_limits<int>::min()}};
    for (const Case& c : cases) {
        EXPECT_EQ(NumberToInt(c.number), c.value) << c.number;
    }
}

// A stop request (the engine's signal) ends a call in progress within its
// next thousand instructions, whatever the call is doing and however large
// its budget; calls made while stop requests are ignored (the scripts' last
// OnDestroy at shutdown) run to their end. The request is for good, so all
// this happens in a child process.
TEST(LuaEngineStopTest, AStopRequestEndsACallInProgressButNotTheLastWord) {
    // The child reports through its exit code alone. std::_Exit skips destructors and gtest's own
    // ending, so failures are gathered as bits in `faults`; 64 for a failed start lies outside
    // those bits.
    const auto run = [] {
        alarm(60);  // a stop that is not honoured ends the child by SIGALRM
        LuaEngine lua;
        if (!lua.Initialize()) {
            std::_Exit(64);
        }
        lua_State* state = lua.GetImpl()->state;
        // 2^62 instructions cannot be used up before the alarm, so the instruction budget is not
        // what ends a spin.
        constexpr std::uint64_t kEndless = std::uint64_t{1} << 62;
        // The delay lets the first spin get going, so it is interrupted in the middle. The request
        // stays set, so the later ones are cut soon after they start.
        std::thread stopper([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            core::RequestStop();
        });
        int faults = 0;
        const char* spins[] = {
            "while true do pcall(function() while true do end end) end",
            "local s = string.rep('a', 40) return s:find(string.rep('a*', 40) .. 'b')",
            "local s = string.rep('x', 1024 * 1024) while true do local c = s .. s end",
        };
        for (const char* code : spins) {
            luaL_loadstring(state, code);
            if (BudgetedPCall(state, 0, 0, kEndless) == 0) {
                faults |= 1;
            } else if (ErrorText(state, -1).find(kStoppedForShutdown) == std::string::npos) {
                faults |= 2;
            }
            lua_settop(state, 0);
        }
        // Waits until the request has surely been made; otherwise the block below could pass
        // merely because nothing had asked for a stop yet. A joinable std::thread must also be
        // joined before it is destroyed.
        stopper.join();
        {
            // The effect lasts as long as this object, so it needs a name and its own block. The
            // loop runs 100000 rounds, far beyond the thousand instructions in which a stop would
            // be noticed, and must reach 100000 * 100001 / 2 = 5000050000.
            const StopRequestsIgnored lastWord;
            luaL_loadstring(state, "local n = 0 for i = 1, 100000 do n = n + i end return n");
            if (BudgetedPCall(state, 0, 1) != 0 || lua_tonumber(state, -1) != 5000050000.0) {
                faults |= 4;
            }
            lua_settop(state, 0);
        }
        std::_Exit(faults);
    };
    // Exit 1: a spin returned; 2: it ended for another reason; 4: the last word was cut.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(LuaEngineStartTest, FailedStateCreationLeavesTheEngineUninitialized) {
    kavo::test::LogCapture log;
    LuaEngine lua;
    LuaEngine::SimulateStateFailure(true);
    EXPECT_FALSE(lua.Initialize());
    // The switch belongs to the class, not to `lua`, so left on it would make later engines in
    // this process fail as well. The last line then shows that one failed start does not keep the
    // same object from being initialized.
    LuaEngine::SimulateStateFailure(false);
    EXPECT_EQ(lua.GetLastError(), "Failed to create Lua state");
    EXPECT_FALSE(lua.IsInitialized());
    EXPECT_TRUE(lua.Initialize());
}

}  // namespace
}  // namespace kavo::scripting::test
