#pragma once

#include <lua.hpp>

#include "engine/core/ecs/entity_id.h"

namespace kavo::scripting {

/// Live entities past which scripts make no more (kavo.createEntity and
/// kavo.spawn fail): the world's memory is not under the Lua heap's limit.
inline constexpr std::uint32_t kMaxScriptWorldEntities = kMaxScriptedWorldEntities;

/// Raises "<function>: too many entities (max 1000000 in the world)" when
/// the module's world holds kMaxScriptWorldEntities or more.
void CheckWorldRoom(lua_State* state, const char* function);

/// An entity as one Lua number: generation x 2^32 + slot.
double EntityToNumber(EntityID id);
/// The id a Lua number names; negative, NaN, infinite, fractional-high or
/// out-of-range numbers (2^64 and above) give the null id.
EntityID NumberToEntityId(double number);
/// Argument 1 as a live entity of the module's world, else the null id.
EntityID CheckEntity(lua_State* state);
/// Pushes the entity number.
void PushEntity(lua_State* state, EntityID id);
/// A script number as an int: NaN gives 0, numbers outside the range the
/// nearest end; otherwise truncated toward zero.
int NumberToInt(double number);

}  // namespace kavo::scripting
