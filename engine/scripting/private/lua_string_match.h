#pragma once

#include <lua.hpp>

namespace kavo::scripting {

// string.find, string.match, string.gmatch and string.gsub for scripts, with
// Lua 5.1's patterns and results. A backtracking pattern can take time
// exponential in its length, and none of that time is Lua instructions: here
// every step of the matcher counts against the call's budget, so a pattern
// that would run for hours ends the call like an endless loop does.
int StringFind(lua_State* state);
int StringMatch(lua_State* state);
int StringGmatch(lua_State* state);
int StringGsub(lua_State* state);

}  // namespace kavo::scripting
