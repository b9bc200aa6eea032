#include "engine/scripting/private/lua_sandbox.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <cstring>
#include <string>

#include "engine/scripting/private/lua_api_table.h"
#include "engine/scripting/private/lua_budget.h"
#include "engine/scripting/private/lua_log.h"
#include "engine/scripting/private/lua_string_match.h"

namespace kavo::scripting {
namespace {

constexpr const char* kSandboxKey = "kavo.sandbox";

// Base functions every environment gets as they are.
constexpr const char* kBaseFunctions[] = {"assert",   "error",  "getmetatable", "ipairs",  "next",    "pairs",
                                          "rawequal", "rawget", "rawset",       "tostring", "type",   "setmetatable",
                                          "_VERSION"};
// Base functions whose work depends on their arguments' size, metered.
constexpr const char* kMeteredBaseFunctions[] = {"select", "tonumber", "unpack"};
// The state's own globals that go, so that nothing reaches them even from C.
constexpr const char* kRemovedGlobals[] = {"os",      "io",     "loadfile", "dofile", "require",
                                           "package", "debug",  "module",   "jit",    "newproxy"};

// The library function under this one (upvalue 1) runs with its argument
// errors naming no function and no line; they get this function's name
// (upvalue 2) and the script's line.
[[noreturn]] void RaiseNamed(lua_State* state) {
    if (!IsCallEnding() && lua_type(state, -1) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        constexpr const char kUnnamed[] = " to '?' ";
        const char* unnamed = std::strstr(text, kUnnamed);
        if (std::strncmp(text, "bad argument #", 14) == 0 && unnamed != nullptr) {
            luaL_where(state, 1);
            lua_pushlstring(state, text, static_cast<std::size_t>(unnamed - text));
            lua_pushliteral(state, " to '");
            lua_pushvalue(state, lua_upvalueindex(2));
            lua_pushliteral(state, "' ");
            lua_pushstring(state, unnamed + sizeof(kUnnamed) - 1);
            lua_concat(state, 6);
        }
    }
    lua_error(state);
    std::abort();  // lua_error does not return
}

// Calls the library function (upvalue 1) after charging the call's budget
// for its arguments (a string's bytes, a table's length) and then for its
// results: unpacking, shifting or parsing them is work no instruction counts.
int Metered(lua_State* state) {
    const int top = lua_gettop(state);
    std::uint64_t cost = 1;
    for (int i = 1; i <= top; ++i) {
        const int type = lua_type(state, i);
        if (type == LUA_TSTRING) {
            cost += lua_objlen(state, i) / kBytesPerInstruction;
        } else if (type == LUA_TTABLE) {
            cost += lua_objlen(state, i);
        }
    }
    ChargeBudgetOrRaise(state, cost);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    int status = 0;
    {
        // The library function may call back into Lua (print's tostring, a
        // __tostring run by string.format, a coroutine resumed).
        const CNestingLevel level(state);
        status = lua_pcall(state, top, LUA_MULTRET, 0);
    }
    if (status != 0) {
        RaiseNamed(state);
    }
    const int results = lua_gettop(state);
    ChargeBudget(state, static_cast<std::uint64_t>(results));
    return results;
}

// print(...): each value through tostring (upvalue 1), joined by tabs, as
// one line of the script's log (kavo.log's allowance and form). Only what a
// line can show is kept.
int SandboxPrint(lua_State* state) {
    // A few bytes past what a line shows, so the cut finds a character's end.
    constexpr std::size_t kKept = kShownLineBytes + 4;
    const int top = lua_gettop(state);
    std::string line;
    std::size_t total = 0;
    for (int i = 1; i <= top; ++i) {
        lua_pushvalue(state, lua_upvalueindex(1));
        lua_pushvalue(state, i);
        NestedCall(state, 1, 1);
        std::size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        if (text == nullptr) {
            return luaL_error(state, "'tostring' must return a string to 'print'");
        }
        if (i > 1) {
            if (line.size() < kKept) {
                line += '\t';
            }
            ++total;
        }
        line.append(text, std::min(length, kKept - std::min(kKept, line.size())));
        total += length;
        lua_pop(state, 1);
    }
    ChargeBudgetOrRaise(state, 1 + total / kBytesPerInstruction);
    LogScriptLine(state, line, total - line.size());
    return 0;
}

// Replaces the function on top of the stack with its metered form.
void PushMetered(lua_State* state, const char* name) {
    lua_pushstring(state, name);
    lua_pushcclosure(state, Metered, 2);
}

// Passes a protected call's results through, charging the call's budget
// when they report a caught error.
int ChargeCaught(lua_State* state) {
    if (lua_type(state, 1) == LUA_TBOOLEAN && lua_toboolean(state, 1) == 0) {
        ChargeBudget(state, kCaughtErrorCost);
    }
    return lua_gettop(state);
}

int CallEnding(lua_State* state) {
    lua_pushboolean(state, IsCallEnding() ? 1 : 0);
    return 1;
}

// Calls the function at 1 with the rest as arguments, counted as one level
// of C nesting: an xpcall handler runs on top of the C frames of whatever
// raised the error, before they unwind.
int CallNested(lua_State* state) {
    NestedCall(state, lua_gettop(state) - 1, 1);
    return 1;
}

// pcall, xpcall and coroutine.resume as the scripts get them: Lua functions
// over the library's own (so a coroutine may still yield across them) that
// pay for every error they catch. The handler xpcall is given does not run
// once the call has to end: an error the budget's hook raised would run it
// with the hook off.
constexpr char kCatchers[] = R"lua(
local pcall, xpcall, resume, charged, ending, type, error, nested = ...
return function(f, ...) return charged(pcall(f, ...)) end,
  function(f, handler, ...)
    if type(handler) ~= "function" then
      error("bad argument #2 to 'xpcall' (function expected, got " .. type(handler) .. ")", 2)
    end
    return charged(xpcall(f, function(e) if ending() then return e end return nested(handler, e) end, ...))
  end,
  function(co, ...) return charged(resume(co, ...)) end
)lua";

// coroutine.wrap over the scripts' resume (argument 1; 2 and 3 are create and
// error): the library's own resumes in C, with no count of its nesting.
constexpr char kWrap[] = R"lua(
local resume, create, error = ...
local function pass(ok, ...)
  if ok then return ... end
  error((...), 0)
end
return function(f)
  local co = create(f)
  return function(...) return pass(resume(co, ...)) end
end
)lua";

// Pushes the scripts' pcall, xpcall and coroutine.resume.
void PushCatchers(lua_State* state) {
    if (luaL_loadbuffer(state, kCatchers, sizeof(kCatchers) - 1, "=sandbox") != 0) {
        lua_error(state);
    }
    lua_newtable(state);  // the chunk reads no global
    lua_setfenv(state, -2);
    lua_getglobal(state, "pcall");
    lua_getglobal(state, "xpcall");
    lua_getglobal(state, "coroutine");
    lua_getfield(state, -1, "resume");
    lua_remove(state, -2);
    // A coroutine resumed runs on the same C stack, under the resume's frames.
    PushMetered(state, "resume");
    lua_pushcfunction(state, ChargeCaught);
    lua_pushcfunction(state, CallEnding);
    lua_getglobal(state, "type");
    lua_getglobal(state, "error");
    lua_pushcfunction(state, CallNested);
    lua_call(state, 8, 3);
}

// Pushes the scripts' coroutine.wrap, made over the scripts' resume in the
// coroutine table at `coroutine`.
void PushWrap(lua_State* state, int coroutine) {
    if (luaL_loadbuffer(state, kWrap, sizeof(kWrap) - 1, "=sandbox") != 0) {
        lua_error(state);
    }
    lua_newtable(state);
    lua_setfenv(state, -2);
    lua_getfield(state, coroutine, "resume");
    lua_getfield(state, coroutine, "create");
    lua_getglobal(state, "error");
    lua_call(state, 3, 1);
}

// collectgarbage: the options that change the collector would change it for
// every script, so only "count", "collect" and "step" are open; a collection
// looks at every live byte and is paid for so.
int SandboxCollectGarbage(lua_State* state) {
    static const char* const kOptions[] = {"stop", "restart", "collect", "count", "step", "setpause", "setstepmul",
                                           nullptr};
    const int option = luaL_checkoption(state, 1, "collect", kOptions);
    const int kib = lua_gc(state, LUA_GCCOUNT, 0);
    switch (option) {
        case 2:  // collect
            ChargeBudgetOrRaise(state, static_cast<std::uint64_t>(kib) * 1024 / kBytesPerInstruction);
            lua_gc(state, LUA_GCCOLLECT, 0);
            lua_pushinteger(state, 0);
            return 1;
        case 3:  // count
            lua_pushnumber(state, kib + lua_gc(state, LUA_GCCOUNTB, 0) / 1024.0);
            return 1;
        case 4:  // step
            ChargeBudgetOrRaise(state, static_cast<std::uint64_t>(kib) * 1024 / kBytesPerInstruction);
            lua_pushboolean(state, lua_gc(state, LUA_GCSTEP, static_cast<int>(luaL_optinteger(state, 2, 0))));
            return 1;
        default:
            return luaL_error(state, "collectgarbage: option '%s' would change the collector for every script",
                              kOptions[option]);
    }
}

// table.sort always compares through a Lua function (upvalue 2 when the
// script gives none), so every comparison counts as instructions: a sort
// made quadratic by its input runs into the budget instead of for hours.
int SandboxSort(lua_State* state) {
    luaL_checktype(state, 1, LUA_TTABLE);
    if (lua_isnoneornil(state, 2)) {
        lua_settop(state, 1);
        lua_pushvalue(state, lua_upvalueindex(2));
    } else {
        luaL_checktype(state, 2, LUA_TFUNCTION);
        lua_settop(state, 2);
    }
    ChargeBudgetOrRaise(state, 1 + lua_objlen(state, 1));
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    NestedCall(state, 2, 0);
    return 0;
}

// table.maxn walks every key of the table: paid for per key.
int SandboxMaxn(lua_State* state) {
    luaL_checktype(state, 1, LUA_TTABLE);
    lua_Number largest = 0;
    std::uint64_t keys = 0;
    lua_pushnil(state);
    while (lua_next(state, 1) != 0) {
        lua_pop(state, 1);
        if (lua_type(state, -1) == LUA_TNUMBER && lua_tonumber(state, -1) > largest) {
            largest = lua_tonumber(state, -1);
        }
        if (++keys % 1024 == 0) {
            ChargeBudgetOrRaise(state, 1024);
        }
    }
    ChargeBudget(state, keys % 1024);
    lua_pushnumber(state, largest);
    return 1;
}

// load(chunk [, name [, mode [, env]]]): text chunks only (LuaJIT runs
// bytecode unverified), run in the script's environment (upvalue 2) unless a
// table is given. Upvalue 1 is the library's load.
int SandboxLoad(lua_State* state) {
    lua_settop(state, 4);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_pushvalue(state, 1);
    lua_pushvalue(state, 2);
    lua_pushliteral(state, "t");
    if (lua_istable(state, 4)) {
        lua_pushvalue(state, 4);
    } else {
        lua_pushvalue(state, lua_upvalueindex(2));
    }
    NestedCall(state, 4, LUA_MULTRET);  // a reader function runs under the parser's C frames
    return lua_gettop(state) - 4;
}

// loadstring(text [, name]): load with the script's environment.
int SandboxLoadString(lua_State* state) {
    lua_settop(state, 2);
    return SandboxLoad(state);
}

// Copies every field of the table at `from` into the table at `to`.
void CopyFields(lua_State* state, int from, int to) {
    lua_pushnil(state);
    while (lua_next(state, from) != 0) {
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        lua_rawset(state, to);
    }
}

// A new table with the fields of the table on top of the stack, replacing it.
void ReplaceWithCopy(lua_State* state) {
    const int original = lua_gettop(state);
    lua_createtable(state, 0, 16);
    CopyFields(state, original, original + 1);
    lua_remove(state, original);
}

void SetMeteredField(lua_State* state, int table, const char* name) {
    lua_getfield(state, table, name);
    PushMetered(state, name);
    lua_setfield(state, table, name);
}

void PushSandboxString(lua_State* state) {
    lua_getglobal(state, "string");
    ReplaceWithCopy(state);
    const int table = lua_gettop(state);
    lua_pushnil(state);
    lua_setfield(state, table, "dump");
    lua_pushcfunction(state, StringFind);
    lua_setfield(state, table, "find");
    lua_pushcfunction(state, StringMatch);
    lua_setfield(state, table, "match");
    lua_pushcfunction(state, StringGmatch);
    lua_setfield(state, table, "gmatch");
    lua_pushcfunction(state, StringGsub);
    lua_setfield(state, table, "gsub");
    SetMeteredField(state, table, "byte");
    SetMeteredField(state, table, "format");
}

void PushSandboxTable(lua_State* state) {
    lua_getglobal(state, "table");
    ReplaceWithCopy(state);
    const int table = lua_gettop(state);
    lua_getfield(state, table, "sort");
    static constexpr char kLessThan[] = "local a, b = ... return a < b";
    if (luaL_loadbuffer(state, kLessThan, sizeof(kLessThan) - 1, "=table.sort") != 0) {
        lua_error(state);
    }
    lua_pushcclosure(state, SandboxSort, 2);
    lua_setfield(state, table, "sort");
    lua_pushcfunction(state, SandboxMaxn);
    lua_setfield(state, table, "maxn");
    for (const char* name : {"concat", "insert", "remove"}) {
        SetMeteredField(state, table, name);
    }
}

void PushSandboxOs(lua_State* state) {
    lua_getglobal(state, "os");
    const int os = lua_gettop(state);
    lua_createtable(state, 0, 3);
    for (const char* name : {"clock", "time"}) {
        lua_getfield(state, os, name);
        lua_setfield(state, os + 1, name);
    }
    lua_getfield(state, os, "date");
    PushMetered(state, "date");
    lua_setfield(state, os + 1, "date");
    lua_remove(state, os);
}

// math.random and math.randomseed of one environment: xoshiro256** over a
// state in a userdata both share (upvalue 1), seeded by splitmix64.
struct RandomState {
    std::uint64_t s[4];
};

std::uint64_t SplitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void Seed(RandomState& random, std::uint64_t seed) {
    for (std::uint64_t& word : random.s) {
        word = SplitMix(seed);
    }
}

std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

std::uint64_t Next(RandomState& random) {
    std::uint64_t* s = random.s;
    const std::uint64_t result = Rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
}

// Each new environment's seed: a process-wide sequence started from the
// system's entropy, so runs differ and environments differ.
std::uint64_t NextEnvironmentSeed() {
    static std::uint64_t sequence = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    return SplitMix(sequence);
}

// math.random([m [, n]]) with LuaJIT's ranges: [0, 1), [1, m], [m, n].
int SandboxRandom(lua_State* state) {
    auto* random = static_cast<RandomState*>(lua_touserdata(state, lua_upvalueindex(1)));
    const double d = static_cast<double>(Next(*random) >> 11) * 0x1.0p-53;
    const int count = lua_gettop(state);
    if (count == 0) {
        lua_pushnumber(state, d);
        return 1;
    }
    const lua_Number m = luaL_checknumber(state, 1);
    if (count == 1) {
        lua_pushnumber(state, std::floor(d * m) + 1.0);
        return 1;
    }
    const lua_Number n = luaL_checknumber(state, 2);
    lua_pushnumber(state, std::floor(d * (n - m + 1.0)) + m);
    return 1;
}

// math.randomseed(x): the same x gives the same numbers.
int SandboxRandomSeed(lua_State* state) {
    auto* random = static_cast<RandomState*>(lua_touserdata(state, lua_upvalueindex(1)));
    const lua_Number x = luaL_checknumber(state, 1) + 0.0;  // -0 as 0
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof(bits));
    Seed(*random, bits);
    return 0;
}

// Gives the environment's math table (at `math`) its own generator.
void GiveOwnRandom(lua_State* state, int math) {
    auto* random = static_cast<RandomState*>(lua_newuserdata(state, sizeof(RandomState)));
    Seed(*random, NextEnvironmentSeed());
    lua_pushvalue(state, -1);
    lua_pushcclosure(state, SandboxRandom, 1);
    lua_setfield(state, math, "random");
    lua_pushcclosure(state, SandboxRandomSeed, 1);
    lua_setfield(state, math, "randomseed");
}

void PushKavo(lua_State* state) {
    lua_createtable(state, 0, static_cast<int>(KavoFunctions().size()));
    for (const KavoFunction& function : KavoFunctions()) {
        lua_pushcclosure(state, function.function, 0);
        lua_setfield(state, -2, function.name);
    }
}

}  // namespace

int PrepareSandbox(lua_State* state) {
    lua_settop(state, 0);
    lua_createtable(state, 0, 3);  // 1: the sandbox

    lua_createtable(state, 0, 24);  // 2: the base functions
    for (const char* name : kBaseFunctions) {
        lua_getglobal(state, name);
        lua_setfield(state, 2, name);
    }
    for (const char* name : kMeteredBaseFunctions) {
        lua_getglobal(state, name);
        PushMetered(state, name);
        lua_setfield(state, 2, name);
    }
    lua_getglobal(state, "tostring");
    lua_pushcclosure(state, SandboxPrint, 1);
    lua_setfield(state, 2, "print");
    PushCatchers(state);  // 3, 4, 5: pcall, xpcall, resume
    lua_pushvalue(state, 3);
    lua_setfield(state, 2, "pcall");
    lua_pushvalue(state, 4);
    lua_setfield(state, 2, "xpcall");
    lua_pushcfunction(state, SandboxCollectGarbage);
    lua_setfield(state, 2, "collectgarbage");
    lua_pushvalue(state, 2);
    lua_setfield(state, 1, "base");
    lua_settop(state, 5);  // the sandbox, the base functions, the catchers

    lua_getglobal(state, "load");
    lua_setfield(state, 1, "load");

    lua_createtable(state, 0, 6);  // 6: the libraries, copied into every environment
    PushSandboxString(state);
    lua_setfield(state, 6, "string");
    PushSandboxTable(state);
    lua_setfield(state, 6, "table");
    lua_getglobal(state, "math");
    ReplaceWithCopy(state);
    lua_setfield(state, 6, "math");
    lua_getglobal(state, "coroutine");
    ReplaceWithCopy(state);
    lua_pushvalue(state, 5);
    lua_setfield(state, -2, "resume");
    PushWrap(state, lua_gettop(state));
    lua_setfield(state, -2, "wrap");
    lua_setfield(state, 6, "coroutine");
    PushSandboxOs(state);
    lua_setfield(state, 6, "os");
    PushKavo(state);
    lua_setfield(state, 6, "kavo");
    lua_setfield(state, 1, "libs");
    lua_settop(state, 1);
    lua_setfield(state, LUA_REGISTRYINDEX, kSandboxKey);

    // Every string shares one metatable: its methods come from a copy no
    // script holds, and scripts cannot see or change the metatable itself.
    lua_pushliteral(state, "");
    if (lua_getmetatable(state, -1) != 0) {
        PushSandboxString(state);
        lua_setfield(state, -2, "__index");
        lua_pushboolean(state, 0);
        lua_setfield(state, -2, "__metatable");
        lua_pop(state, 1);
    }
    lua_pop(state, 1);

    for (const char* name : kRemovedGlobals) {
        lua_pushnil(state);
        lua_setglobal(state, name);
    }
    return 0;
}

void PushScriptEnvironment(lua_State* state) {
    lua_getfield(state, LUA_REGISTRYINDEX, kSandboxKey);
    const int sandbox = lua_gettop(state);
    lua_createtable(state, 0, 32);
    const int environment = sandbox + 1;

    lua_getfield(state, sandbox, "base");
    CopyFields(state, environment + 1, environment);
    lua_pop(state, 1);

    lua_getfield(state, sandbox, "libs");
    const int libs = environment + 1;
    lua_pushnil(state);
    while (lua_next(state, libs) != 0) {
        ReplaceWithCopy(state);  // the script's own copy of the library
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        lua_rawset(state, environment);
    }
    lua_pop(state, 1);

    lua_pushliteral(state, "math");
    lua_rawget(state, environment);
    GiveOwnRandom(state, lua_gettop(state));
    lua_pop(state, 1);

    lua_pushvalue(state, environment);
    lua_setfield(state, environment, "_G");
    lua_getfield(state, sandbox, "load");
    lua_pushvalue(state, environment);
    lua_pushcclosure(state, SandboxLoad, 2);
    lua_setfield(state, environment, "load");
    lua_getfield(state, sandbox, "load");
    lua_pushvalue(state, environment);
    lua_pushcclosure(state, SandboxLoadString, 2);
    lua_setfield(state, environment, "loadstring");

    lua_remove(state, sandbox);
}

}  // namespace kavo::scripting
