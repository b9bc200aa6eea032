#pragma once

#include <lua.hpp>

namespace kavo::scripting {

/// kavo.defineMenu(name, definition): builds a MenuSpec from the table and
/// hands it to the host.
int lua_kavo_defineMenu(lua_State* state);

}  // namespace kavo::scripting
