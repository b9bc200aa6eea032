/*
 * Checks and conversions between Lua numbers and entity ids for functions callable from scripts.
 * An id travels to Lua through PushEntity as a single double and comes back through CheckEntity,
 * which unpacks it and asks the module's world whether it is alive. Scripts can hold a number long
 * after its entity has died, so a stale one becomes the null id.
 */
#include "engine/scripting/private/lua_entity.h"

#include <cmath>
#include <limits>

#include "engine/core/ecs/world.h"
#include "engine/scripting/private/lua_module_state.h"

namespace kavo::scripting {

void CheckWorldRoom(lua_State* state, const char* function) {
    const core::World* world = Module().world;
    if (world != nullptr && world->GetAliveCount() >= kMaxScriptWorldEntities) {
        luaL_error(state, "%s: too many entities (max %u in the world)", function,
                   static_cast<unsigned>(kMaxScriptWorldEntities));
    }
}

// Generation 3 with index 5 gives 3 x 4294967296 + 5 = 12884901893. A double holds whole numbers
// exactly up to 2^53, so the packing is exact for generations below 2^21.
double EntityToNumber(EntityID id) {
    return static_cast<double>(id.generation) * 4294967296.0 + static_cast<double>(id.index);
}

EntityID NumberToEntityId(double number) {
    // 2^64 and above (and infinity) would overflow the halves: no entity.
    if (!(number >= 0.0) || !(number < 18446744073709551616.0)) {
        return kNullEntity;
    }
    // Undoes EntityToNumber: 12884901893 splits into 3 and 5. A fraction ends up in the low half,
    // where the cast drops it.
    const double high = std::floor(number / 4294967296.0);
    const double low = number - high * 4294967296.0;
    return EntityID{static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high)};
}

EntityID CheckEntity(lua_State* state) {
    const EntityID id = NumberToEntityId(luaL_checknumber(state, 1));
    core::World* world = Module().world;
    if (world == nullptr || id.IsNull() || !world->IsAlive(id)) {
        return kNullEntity;
    }
    return id;
}

void PushEntity(lua_State* state, EntityID id) { lua_pushnumber(state, EntityToNumber(id)); }

int NumberToInt(double number) {
    if (std::isnan(number)) {
        return 0;
    }
    // The ends are tested before the cast because converting an out-of-range double to int is
    // undefined. Both infinities are caught here too.
    if (number >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (number <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(number);
}

}  // namespace kavo::scripting
