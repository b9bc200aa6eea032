#pragma once

#include <vector>

#include <lua.hpp>

namespace kavo::scripting {

/// One field of the `kavo` table.
struct KavoFunction {
    const char* name;
    lua_CFunction function;
};

/// The `kavo` functions in registration order.
const std::vector<KavoFunction>& KavoFunctions();

}  // namespace kavo::scripting
