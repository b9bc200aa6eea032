#pragma once

#include <lua.hpp>

namespace kavo::scripting {

// The `kavo` functions on physics bodies and ray casts.
int lua_kavo_raycast(lua_State* state);
int lua_kavo_getBody(lua_State* state);
int lua_kavo_addForce(lua_State* state);
int lua_kavo_addImpulse(lua_State* state);
int lua_kavo_getVelocity(lua_State* state);
int lua_kavo_setVelocity(lua_State* state);

}  // namespace kavo::scripting
