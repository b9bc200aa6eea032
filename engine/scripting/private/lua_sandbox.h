#pragma once

#include <lua.hpp>

namespace kavo::scripting {

/// What a script may reach, as an allow-list. Each script runs in its own
/// environment table holding only these, with no route to anything else:
/// - the base functions assert, error, getmetatable, ipairs, next, pairs,
///   pcall, print, rawequal, rawget, rawset, select, setmetatable, tonumber,
///   tostring, type, unpack, xpcall, _VERSION and _G (the environment itself);
///   load and loadstring for text chunks that run in the same environment;
///   collectgarbage for "count", "collect" and "step" only;
/// - its own copies of string (without dump), table, math, coroutine, kavo,
///   and os with clock, time and date only.
/// The string metatable is shared by every script, so it is locked: its
/// __index is a private copy of string and getmetatable("") gives false.
/// Library functions that do work no instruction count sees (pattern
/// matching, sorting, shifting and unpacking) charge it to the call's budget.

/// Builds the sandbox from the opened standard libraries and the `kavo`
/// functions, keeps it in the registry, locks the string metatable and takes
/// the dangerous globals out of the state's own global table. A lua_CFunction
/// for lua_cpcall, run once before any script.
int PrepareSandbox(lua_State* state);

/// Pushes a new script environment. Allocates: call it protected.
void PushScriptEnvironment(lua_State* state);

}  // namespace kavo::scripting
