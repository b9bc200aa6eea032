/*
 * Gives scripts their access to entities, input, small vector maths, the clock, data tables and
 * experiments. The world, input and clock come from the shared Module() state, while tables and
 * experiments are reached through their own Get() accessors. Entity arguments pass through
 * CheckEntity first, and a null id from it leads to a default answer or to no change at all.
 * Functions that write a transform mark it dirty afterwards, and the two name searches charge the
 * call's budget before they walk the world.
 */
#include "engine/scripting/private/lua_world_api.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/data/data_table_registry.h"
#include "engine/core/ecs/world.h"
#include "engine/core/input/input_system.h"
#include "engine/core/log.h"
#include "engine/online/experiments.h"
#include "engine/scripting/private/body_sync.h"
#include "engine/scripting/private/lua_budget.h"
#include "engine/scripting/private/lua_entity.h"
#include "engine/scripting/private/lua_log.h"
#include "engine/scripting/private/lua_module_state.h"
#include "engine/scripting/private/lua_values.h"
#include "engine/scripting/private/script_params.h"

namespace kavo::scripting {
namespace {

// Null when no world is set, when the id is null or when the entity has no Transform, so one test
// in the caller covers all three.
Transform* FindTransform(EntityID id) {
    core::World* world = Module().world;
    return (world != nullptr && !id.IsNull()) ? world->GetComponent<Transform>(id) : nullptr;
}

// The data-table row named by arguments 1 and 2 (column is argument 3).
const core::DataRow* FindDataRow(lua_State* state) {
    const char* table = luaL_checkstring(state, 1);
    const char* key = luaL_checkstring(state, 2);
    // Callers read argument 3 again with lua_tostring and pass it on untested; this check is what
    // guarantees them a string. A number passes too, as Lua converts it to a string in place.
    luaL_checkstring(state, 3);
    const core::DataTable* found = core::DataTableRegistry::Get().FindTable(table);
    // A missing table and a missing row both come back as null, so the getters use their fallback
    // for either.
    return found != nullptr ? found->FindRow(key) : nullptr;
}

}  // namespace

int lua_kavo_log(lua_State* state) {
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    // The cost grows with the text and is charged before the line is written; the 1 makes an empty
    // text cost something too.
    ChargeBudget(state, 1 + length / kBytesPerInstruction);
    LogScriptLine(state, std::string_view(text, length));
    return 0;
}

// Answers nil when no world is set. A new entity gets a default Transform straight away, so the
// position, rotation and scale functions have something to work on.
int lua_kavo_createEntity(lua_State* state) {
    core::World* world = Module().world;
    if (world == nullptr) {
        lua_pushnil(state);
        return 1;
    }
    // Has to come before CreateEntity, while the world is still unchanged.
    CheckWorldRoom(state, "kavo.createEntity");
    const EntityID id = world->CreateEntity();
    world->AddComponent(id, Transform{});
    PushEntity(state, id);
    return 1;
}

// Looks at no component, so an entity without a Transform still counts as alive.
int lua_kavo_isAlive(lua_State* state) {
    lua_pushboolean(state, !CheckEntity(state).IsNull());
    return 1;
}

int lua_kavo_destroyEntity(lua_State* state) {
    const EntityID id = CheckEntity(state);
    if (!id.IsNull()) {
        // Module().world is used without a null test here, so a non-null id must imply that a
        // world is set.
        Module().world->DestroyEntity(id);
    }
    return 0;
}

// An entity without a Transform reads as 0, 0, 0, which a script cannot tell from one standing at
// the origin.
int lua_kavo_getPosition(lua_State* state) {
    const Transform* transform = FindTransform(CheckEntity(state));
    PushVec3(state, transform != nullptr ? transform->position : glm::vec3(0.0f));
    return 3;
}

int lua_kavo_setPosition(lua_State* state) {
    const EntityID id = CheckEntity(state);
    // All three numbers are read before the transform is looked up, so a bad argument raises its
    // error with nothing written, even when the entity is gone.
    const glm::vec3 p(ArgFloat(state, 2), ArgFloat(state, 3), ArgFloat(state, 4));
    if (Transform* transform = FindTransform(id)) {
        transform->position = p;
        // The position is written straight into the component, so the world has to be told of the
        // change; the sync after it passes the new transform on to the entity's body.
        Module().world->MarkTransformDirty(id);
        SyncBodyToTransform(id, *transform, true);
    }
    return 0;
}

int lua_kavo_getRotation(lua_State* state) {
    const Transform* transform = FindTransform(CheckEntity(state));
    // glm's constructor takes w first, so this is the identity rotation. Scripts get x, y, z, w,
    // and a missing transform therefore reads as 0, 0, 0, 1.
    const glm::quat q = transform != nullptr ? transform->rotation : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    lua_pushnumber(state, q.x);
    lua_pushnumber(state, q.y);
    lua_pushnumber(state, q.z);
    lua_pushnumber(state, q.w);
    return 4;
}

int lua_kavo_setRotation(lua_State* state) {
    const EntityID id = CheckEntity(state);
    // Scripts pass x, y, z, w as arguments 2 to 5, the order getRotation returns, while the
    // constructor wants w first; hence argument 5 leads. The values are stored as given, without
    // normalising.
    const glm::quat q(ArgFloat(state, 5), ArgFloat(state, 2), ArgFloat(state, 3), ArgFloat(state, 4));
    if (Transform* transform = FindTransform(id)) {
        transform->rotation = q;
        Module().world->MarkTransformDirty(id);
        SyncBodyToTransform(id, *transform, false);
    }
    return 0;
}

int lua_kavo_getScale(lua_State* state) {
    const Transform* transform = FindTransform(CheckEntity(state));
    // The fallback is 1, 1, 1, the scale that changes nothing, and not zero as for a position.
    PushVec3(state, transform != nullptr ? transform->scale : glm::vec3(1.0f));
    return 3;
}

int lua_kavo_setScale(lua_State* state) {
    const EntityID id = CheckEntity(state);
    const glm::vec3 s(ArgFloat(state, 2), ArgFloat(state, 3), ArgFloat(state, 4));
    if (Transform* transform = FindTransform(id)) {
        transform->scale = s;
        Module().world->MarkTransformDirty(id);
    }
    return 0;
}

// Returns the first entity in the walk whose name matches exactly, or nil. The walk does not stop
// at a match; later entities are skipped by the found.IsNull() test, so the full charge fits the
// work.
int lua_kavo_findEntity(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    core::World* world = Module().world;
    EntityID found = kNullEntity;
    if (world != nullptr) {
        ChargeBudget(state, world->GetAliveCount());  // a walk over the named entities
        world->ForEach<core::Name>([&](EntityID id, core::Name& n) {
            // strncmp keeps the read inside the fixed name buffer. It compares no further than the
            // buffer's size, so a longer argument could match on its first bytes alone; the length
            // test rules that out.
            if (found.IsNull() && std::strncmp(n.name, name, sizeof(n.name)) == 0 &&
                std::strlen(name) < sizeof(n.name)) {
                found = id;
            }
        });
    }
    if (found.IsNull()) {
        lua_pushnil(state);
    } else {
        PushEntity(state, found);
    }
    return 1;
}

// Returns an array of the entities whose name starts with the prefix, empty when there are none or
// no world is set. An empty prefix matches each entity that has a name.
int lua_kavo_findEntities(lua_State* state) {
    std::size_t length = 0;
    const char* prefix = luaL_checklstring(state, 1, &length);
    std::vector<EntityID> matches;
    if (core::World* world = Module().world) {
        ChargeBudget(state, world->GetAliveCount());  // a walk over the named entities
        world->ForEach<core::Name>([&](EntityID id, core::Name& n) {
            // A name that fills its buffer may have no terminator, so the length is bounded by the
            // buffer.
            const std::string_view text(n.name, strnlen(n.name, sizeof(n.name)));
            if (text.substr(0, length) == std::string_view(prefix, length) && text.size() >= length) {
                matches.push_back(id);
            }
        });
    }
    lua_createtable(state, static_cast<int>(matches.size()), 0);
    for (std::size_t i = 0; i < matches.size(); ++i) {
        PushEntity(state, matches[i]);
        // Lua arrays start at 1: three matches land at indexes 1, 2 and 3. The table lies just
        // below the pushed entity, hence -2.
        lua_rawseti(state, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int lua_kavo_getName(lua_State* state) {
    const EntityID id = CheckEntity(state);
    const core::Name* name = id.IsNull() ? nullptr : Module().world->GetComponent<core::Name>(id);
    if (name == nullptr) {
        lua_pushnil(state);
    } else {
        lua_pushlstring(state, name->name, strnlen(name->name, sizeof(name->name)));
    }
    return 1;
}

// Finds the key in the entity's Script params and hands it over typed: "speed=5" gives the number
// 5, "open=true" a boolean, "team=red" a string. No entity, no Script and no such key all give the
// default.
int lua_kavo_getParam(lua_State* state) {
    const EntityID id = CheckEntity(state);
    const char* key = luaL_checkstring(state, 2);
    const core::Script* script = id.IsNull() ? nullptr : Module().world->GetComponent<core::Script>(id);
    std::optional<std::string> value;
    if (script != nullptr) {
        value = FindScriptParam(std::string_view(script->params, strnlen(script->params, sizeof(script->params))), key);
    }
    if (!value) {
        // Cuts or pads the stack to three values, leaving argument 3 on top as the result. With
        // only two arguments given, the third slot is filled with nil.
        lua_settop(state, 3);  // the default, nil when absent
        return 1;
    }
    const ScriptParamValue parsed = ParseScriptParam(*value);
    switch (parsed.kind) {
        case ScriptParamValue::Kind::Number:
            lua_pushnumber(state, parsed.number);
            break;
        case ScriptParamValue::Kind::Boolean:
            lua_pushboolean(state, parsed.boolean);
            break;
        case ScriptParamValue::Kind::Text:
            lua_pushlstring(state, parsed.text.data(), parsed.text.size());
            break;
    }
    return 1;
}

int lua_kavo_isActionPressed(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    bool down = false;
    if (core::InputSystem* input = Module().input) {
        const core::ActionState action = input->GetActionState(name);
        // Held counts as well as Pressed, so the answer stays true for as long as the action is
        // down.
        down = action == core::ActionState::Pressed || action == core::ActionState::Held;
    }
    lua_pushboolean(state, down);
    return 1;
}

int lua_kavo_getAxis(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    core::InputSystem* input = Module().input;
    // Without an input system the axis reads 0, as if at rest.
    lua_pushnumber(state, input != nullptr ? input->GetAxisValue(name) : 0.0f);
    return 1;
}

// Takes two points as six numbers: 0, 0, 0 and 3, 4, 0 give 5.
int lua_kavo_distance(lua_State* state) {
    const float dx = ArgFloat(state, 4) - ArgFloat(state, 1);
    const float dy = ArgFloat(state, 5) - ArgFloat(state, 2);
    const float dz = ArgFloat(state, 6) - ArgFloat(state, 3);
    lua_pushnumber(state, std::sqrt(dx * dx + dy * dy + dz * dz));
    return 1;
}

int lua_kavo_normalize(lua_State* state) {
    float x = ArgFloat(state, 1);
    float y = ArgFloat(state, 2);
    float z = ArgFloat(state, 3);
    const float length = std::sqrt(x * x + y * y + z * z);
    // A vector this short is returned unchanged, which avoids dividing by zero; a zero vector
    // stays zero.
    if (length > 0.0001f) {
        x /= length;
        y /= length;
        z /= length;
    }
    lua_pushnumber(state, x);
    lua_pushnumber(state, y);
    lua_pushnumber(state, z);
    return 3;
}

int lua_kavo_lerp(lua_State* state) {
    const float a = ArgFloat(state, 1);
    const float b = ArgFloat(state, 2);
    const float t = ArgFloat(state, 3);
    // t is not clamped, so values outside 0 to 1 extrapolate: a = 10, b = 20, t = 1.5 gives 25.
    lua_pushnumber(state, (b - a) * t + a);
    return 1;
}

int lua_kavo_randomRange(lua_State* state) {
    const float low = ArgFloat(state, 1);
    const float high = ArgFloat(state, 2);
    // glibc's rand() runs to 2^31 - 1; keep the 0..32767 range scripts expect.
    const float r = static_cast<float>(std::rand() % 32768);
    // Both ends can come up: for 2 and 10, r = 0 gives 2 and r = 32767 gives 10.
    lua_pushnumber(state, (high - low) * (r / 32767.0f) + low);
    return 1;
}

int lua_kavo_getTime(lua_State* state) {
    lua_pushnumber(state, Module().clock);
    return 1;
}

// Tests the table alone; its rows and columns are not looked at.
int lua_kavo_dataTableHas(lua_State* state) {
    lua_pushboolean(state, core::DataTableRegistry::Get().FindTable(luaL_checkstring(state, 1)) != nullptr);
    return 1;
}

int lua_kavo_dataTableGetFloat(lua_State* state) {
    const core::DataRow* row = FindDataRow(state);
    const lua_Number fallback = luaL_optnumber(state, 4, 0.0);
    const core::DataValue* cell = row != nullptr ? row->FindCell(lua_tostring(state, 3)) : nullptr;
    if (cell != nullptr && std::holds_alternative<float>(*cell)) {
        lua_pushnumber(state, std::get<float>(*cell));
    } else if (cell != nullptr && std::holds_alternative<std::int32_t>(*cell)) {
        lua_pushnumber(state, static_cast<float>(std::get<std::int32_t>(*cell)));
    } else {
        lua_pushnumber(state, fallback);
    }
    return 1;
}

// Stricter than dataTableGetFloat: a float cell is not truncated but gives the fallback.
int lua_kavo_dataTableGetInt(lua_State* state) {
    const core::DataRow* row = FindDataRow(state);
    const lua_Integer fallback = luaL_optinteger(state, 4, 0);
    const core::DataValue* cell = row != nullptr ? row->FindCell(lua_tostring(state, 3)) : nullptr;
    if (cell != nullptr && std::holds_alternative<std::int32_t>(*cell)) {
        lua_pushinteger(state, std::get<std::int32_t>(*cell));
    } else {
        lua_pushinteger(state, fallback);
    }
    return 1;
}

int lua_kavo_dataTableGetBool(lua_State* state) {
    const core::DataRow* row = FindDataRow(state);
    // Follows Lua's truth rules: an absent argument, nil or false means false, and anything else,
    // 0 included, means true.
    const bool fallback = lua_toboolean(state, 4) != 0;
    const core::DataValue* cell = row != nullptr ? row->FindCell(lua_tostring(state, 3)) : nullptr;
    lua_pushboolean(state, (cell != nullptr && std::holds_alternative<bool>(*cell)) ? std::get<bool>(*cell) : fallback);
    return 1;
}

int lua_kavo_dataTableGetString(lua_State* state) {
    const core::DataRow* row = FindDataRow(state);
    const std::string fallback = luaL_optstring(state, 4, "");
    const core::DataValue* cell = row != nullptr ? row->FindCell(lua_tostring(state, 3)) : nullptr;
    // The cell's type is tested first, so a number or boolean cell gives the fallback and is not
    // turned into text.
    if (cell != nullptr && std::holds_alternative<std::string>(*cell)) {
        const std::string text = row->GetString(lua_tostring(state, 3), fallback);
        lua_pushlstring(state, text.data(), text.size());
    } else {
        lua_pushlstring(state, fallback.data(), fallback.size());
    }
    return 1;
}

int lua_kavo_experimentVariant(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    const char* fallback = luaL_optstring(state, 2, "");
    const std::optional<std::string> variant = online::Experiments::Get().GetVariant(name);
    // The script's fallback, "" when omitted, is used only when GetVariant holds no value.
    lua_pushstring(state, variant ? variant->c_str() : fallback);
    return 1;
}

}  // namespace kavo::scripting
