#include "engine/scripting/private/lua_menu_api.h"

#include <string>
#include <utility>

#include "engine/scripting/private/lua_audio_api.h"
#include "engine/scripting/private/lua_module_state.h"
#include "engine/scripting/private/lua_ref.h"

namespace kavo::scripting {
namespace {

bool IsText(lua_State* state, int index) {
    const int type = lua_type(state, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// The function at `index` as a shared reference; empty for other values.
std::shared_ptr<LuaRef> RefAt(lua_State* state, int index) {
    lua_pushvalue(state, index);
    std::shared_ptr<LuaRef> ref = MakeLuaRef(state);
    lua_pop(state, 1);
    return ref;
}

screens::MenuItem ReadItem(lua_State* state, int item) {
    screens::MenuItem result;
    lua_rawgeti(state, item, 1);
    if (IsText(state, -1)) {
        result.label = lua_tostring(state, -1);
    }
    lua_pop(state, 1);
    lua_getfield(state, item, "label");
    if (IsText(state, -1)) {
        result.label = lua_tostring(state, -1);
    }
    lua_pop(state, 1);

    lua_rawgeti(state, item, 2);
    result.action = VoidCallback(RefAt(state, -1));
    lua_pop(state, 1);
    lua_getfield(state, item, "action");
    if (lua_isfunction(state, -1)) {
        result.action = VoidCallback(RefAt(state, -1));
    }
    lua_pop(state, 1);

    lua_getfield(state, item, "value");
    result.value = TextCallback(state, lua_gettop(state));
    lua_pop(state, 1);

    lua_getfield(state, item, "adjust");
    if (std::shared_ptr<LuaRef> adjust = RefAt(state, -1)) {
        result.adjust = [adjust](std::int32_t direction) {
            const int argument = direction;
            adjust->Call(&argument, 1, 0);
        };
    }
    lua_pop(state, 1);
    return result;
}

// The sound name on top of the stack, refused when longer than a sound name
// may be.
std::string CheckedSoundName(lua_State* state) {
    const std::string name = lua_tostring(state, -1);
    if (name.size() > kMaxSoundNameBytes) {
        luaL_error(state, "kavo.defineMenu: sound name longer than %u bytes", static_cast<unsigned>(kMaxSoundNameBytes));
    }
    return name;
}

}  // namespace

int lua_kavo_defineMenu(lua_State* state) {
    const std::string name = luaL_checkstring(state, 1);
    luaL_checktype(state, 2, LUA_TTABLE);

    // Every item is checked before any reference is made, so a bad table
    // defines nothing and leaves no registry entry behind.
    lua_getfield(state, 2, "items");
    const int items = lua_gettop(state);
    const int itemCount = lua_istable(state, items) ? static_cast<int>(lua_objlen(state, items)) : 0;
    if (static_cast<std::size_t>(itemCount) > kMaxScriptMenuItems) {
        return luaL_error(state, "kavo.defineMenu: too many items (max %u)", static_cast<unsigned>(kMaxScriptMenuItems));
    }
    for (int i = 1; i <= itemCount; ++i) {
        lua_rawgeti(state, items, i);
        const bool isTable = lua_istable(state, -1);
        lua_pop(state, 1);
        if (!isTable) {
            return luaL_error(state, "kavo.defineMenu: items[%d] must be a table", i);
        }
    }

    MenuSpec spec;
    lua_getfield(state, 2, "title");
    if (IsText(state, -1)) {
        spec.title = lua_tostring(state, -1);
    }
    lua_pop(state, 1);
    lua_getfield(state, 2, "backdrop");
    if (lua_type(state, -1) == LUA_TNUMBER) {
        spec.backdrop = static_cast<float>(lua_tonumber(state, -1));
    }
    lua_pop(state, 1);
    lua_getfield(state, 2, "status");
    spec.status = TextCallback(state, lua_gettop(state));
    lua_pop(state, 1);
    lua_getfield(state, 2, "back");
    spec.back = VoidCallback(RefAt(state, -1));
    lua_pop(state, 1);

    lua_getfield(state, 2, "info");
    if (lua_istable(state, -1)) {
        const int info = lua_gettop(state);
        const int count = static_cast<int>(lua_objlen(state, info));
        if (static_cast<std::size_t>(count) > kMaxScriptMenuInfoLines) {
            return luaL_error(state, "kavo.defineMenu: too many info lines (max %u)",
                              static_cast<unsigned>(kMaxScriptMenuInfoLines));
        }
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(state, info, i);
            spec.info.push_back(IsText(state, -1) ? lua_tostring(state, -1) : "");
            lua_pop(state, 1);
        }
    }
    lua_pop(state, 1);

    lua_getfield(state, 2, "sounds");
    if (lua_istable(state, -1)) {
        const int sounds = lua_gettop(state);
        lua_getfield(state, sounds, "volume");
        const float volume = lua_type(state, -1) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(state, -1)) : 1.0f;
        lua_pop(state, 1);
        lua_getfield(state, sounds, "move");
        if (lua_type(state, -1) == LUA_TSTRING) {
            spec.onMove = SoundCallback(CheckedSoundName(state), volume);
        }
        lua_pop(state, 1);
        lua_getfield(state, sounds, "select");
        if (lua_type(state, -1) == LUA_TSTRING) {
            spec.onSelect = SoundCallback(CheckedSoundName(state), volume);
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);

    for (int i = 1; i <= itemCount; ++i) {
        lua_rawgeti(state, items, i);
        spec.items.push_back(ReadItem(state, lua_gettop(state)));
        lua_pop(state, 1);
    }
    lua_pop(state, 1);  // items

    if (Module().host.defineMenu && !Module().host.defineMenu(name, std::move(spec))) {
        return luaL_error(state, "kavo.defineMenu: too many menus (max %u)", static_cast<unsigned>(kMaxScriptMenus));
    }
    return 0;
}

}  // namespace kavo::scripting
