/*
 * Bridges Lua's doubles and the engine's floats: arguments are narrowed to float, and vectors go
 * out as separate numbers.
 */
#include "engine/scripting/private/lua_values.h"

namespace kavo::scripting {

float ArgFloat(lua_State* state, int index) { return static_cast<float>(luaL_checknumber(state, index)); }

void PushVec3(lua_State* state, const glm::vec3& value) {
    lua_pushnumber(state, value.x);
    lua_pushnumber(state, value.y);
    lua_pushnumber(state, value.z);
}

}  // namespace kavo::scripting
