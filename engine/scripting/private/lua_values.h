#pragma once

#include <lua.hpp>
#include <glm/vec3.hpp>

namespace kavo::scripting {

/// Argument `index` as a float; raises the Lua argument error when it is no
/// number.
float ArgFloat(lua_State* state, int index);

/// Pushes a vector as three numbers, x first: the way every kavo function
/// hands a position, scale or velocity back to a script.
void PushVec3(lua_State* state, const glm::vec3& value);

}  // namespace kavo::scripting
