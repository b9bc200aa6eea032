/*
 * Declares the world-facing functions in the shape Lua requires of a C function: arguments arrive
 * on the state's stack and the returned int says how many results were pushed.
 */
#pragma once

#include <lua.hpp>

namespace kavo::scripting {

// The `kavo` functions on the world, input, maths, the clock, data tables and
// experiments.
int lua_kavo_log(lua_State* state);
int lua_kavo_createEntity(lua_State* state);
int lua_kavo_isAlive(lua_State* state);
int lua_kavo_destroyEntity(lua_State* state);
int lua_kavo_getPosition(lua_State* state);
int lua_kavo_setPosition(lua_State* state);
int lua_kavo_getRotation(lua_State* state);
// Takes the entity, then x, y, z, w, so the results of getRotation can be passed straight in.
int lua_kavo_setRotation(lua_State* state);
int lua_kavo_getScale(lua_State* state);
int lua_kavo_setScale(lua_State* state);
int lua_kavo_findEntity(lua_State* state);
int lua_kavo_findEntities(lua_State* state);
int lua_kavo_getName(lua_State* state);
int lua_kavo_getParam(lua_State* state);
int lua_kavo_isActionPressed(lua_State* state);
int lua_kavo_getAxis(lua_State* state);
int lua_kavo_distance(lua_State* state);
int lua_kavo_normalize(lua_State* state);
int lua_kavo_lerp(lua_State* state);
int lua_kavo_randomRange(lua_State* state);
int lua_kavo_getTime(lua_State* state);
int lua_kavo_dataTableHas(lua_State* state);
// The typed getters share one argument order: table, row key, column, then an optional fallback.
int lua_kavo_dataTableGetFloat(lua_State* state);
int lua_kavo_dataTableGetInt(lua_State* state);
int lua_kavo_dataTableGetBool(lua_State* state);
int lua_kavo_dataTableGetString(lua_State* state);
int lua_kavo_experimentVariant(lua_State* state);

}  // namespace kavo::scripting
