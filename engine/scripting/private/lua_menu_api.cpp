#include "engine/scripting/private/lua_menu_api.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/scripting/private/lua_audio_api.h"
#include "engine/scripting/private/lua_module_state.h"
#include "engine/scripting/private/lua_ref.h"

namespace kavo::scripting {
namespace {

// The definition is read in one pass with raw access only: no metamethod of
// the script runs while it is read, so nothing can change a table between a
// check and the use of what was checked. Every value is converted into C++
// right after its type is read; functions are kept on the stack (their slot
// numbers here) until every check has passed, and only then referenced.
struct ItemDraft {
    std::string label;
    int action = 0;  // stack slot of a function, 0 for none
    int value = 0;
    std::optional<std::string> valueText;
    int adjust = 0;
};

struct MenuDraft {
    std::string title;
    float backdrop = MenuSpec{}.backdrop;
    int status = 0;
    std::optional<std::string> statusText;
    int back = 0;
    std::vector<std::string> info;
    float volume = 1.0f;
    std::string moveSound;
    std::string selectSound;
    std::vector<ItemDraft> items;
};

// Pushes table[key] read raw; its type.
int RawField(lua_State* state, int table, const char* key) {
    lua_pushstring(state, key);
    lua_rawget(state, table);
    return lua_type(state, -1);
}

// The value on top of the stack as text when it is a string or a number;
// refused past `cap` bytes. Pops it.
std::optional<std::string> PopText(lua_State* state, std::size_t cap, const char* what) {
    std::optional<std::string> text = TextOf(state, -1);
    lua_pop(state, 1);
    if (text && text->size() > cap) {
        luaL_error(state, "kavo.defineMenu: %s longer than %u bytes", what, static_cast<unsigned>(cap));
    }
    return text;
}

// The stack slot of the function on top of the stack, which stays there;
// 0 (and popped) for any other value.
int KeepFunction(lua_State* state) {
    if (lua_type(state, -1) == LUA_TFUNCTION) {
        return lua_gettop(state);
    }
    lua_pop(state, 1);
    return 0;
}

// A number as a float in [low, high]; `fallback` for NaN or another type.
float PopClamped(lua_State* state, float low, float high, float fallback) {
    const bool number = lua_type(state, -1) == LUA_TNUMBER;
    const lua_Number value = number ? lua_tonumber(state, -1) : 0.0;
    lua_pop(state, 1);
    if (!number || std::isnan(value)) {
        return fallback;
    }
    return static_cast<float>(std::clamp(value, static_cast<lua_Number>(low), static_cast<lua_Number>(high)));
}

std::string PopSoundName(lua_State* state) {
    if (lua_type(state, -1) != LUA_TSTRING) {
        lua_pop(state, 1);
        return {};
    }
    std::size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    if (length > kMaxSoundNameBytes) {
        luaL_error(state, "kavo.defineMenu: sound name longer than %u bytes", static_cast<unsigned>(kMaxSoundNameBytes));
    }
    std::string name(text, length);
    lua_pop(state, 1);
    return name;
}

ItemDraft ReadItem(lua_State* state, int item, int number) {
    ItemDraft draft;
    const std::string label = "items[" + std::to_string(number) + "] label";
    lua_rawgeti(state, item, 1);
    draft.label = PopText(state, kMaxScriptMenuLabelBytes, label.c_str()).value_or("");
    RawField(state, item, "label");
    if (std::optional<std::string> text = PopText(state, kMaxScriptMenuLabelBytes, label.c_str())) {
        draft.label = std::move(*text);
    }
    RawField(state, item, "action");
    draft.action = KeepFunction(state);
    if (draft.action == 0) {
        lua_rawgeti(state, item, 2);
        draft.action = KeepFunction(state);
    }
    if (RawField(state, item, "value") == LUA_TSTRING) {
        const std::string what = "items[" + std::to_string(number) + "] value";
        draft.valueText = PopText(state, kMaxScriptMenuTextBytes, what.c_str());
    } else {
        draft.value = KeepFunction(state);
    }
    RawField(state, item, "adjust");
    draft.adjust = KeepFunction(state);
    return draft;
}

MenuDraft ReadMenu(lua_State* state, int definition) {
    MenuDraft draft;
    RawField(state, definition, "title");
    draft.title = PopText(state, kMaxScriptMenuLabelBytes, "title").value_or("");
    RawField(state, definition, "backdrop");
    draft.backdrop = PopClamped(state, 0.0f, 1.0f, draft.backdrop);
    if (RawField(state, definition, "status") == LUA_TSTRING) {
        draft.statusText = PopText(state, kMaxScriptMenuTextBytes, "status");
    } else {
        draft.status = KeepFunction(state);
    }
    RawField(state, definition, "back");
    draft.back = KeepFunction(state);

    if (RawField(state, definition, "info") == LUA_TTABLE) {
        const int info = lua_gettop(state);
        const std::size_t count = lua_objlen(state, info);
        if (count > kMaxScriptMenuInfoLines) {
            luaL_error(state, "kavo.defineMenu: too many info lines (max %u)",
                       static_cast<unsigned>(kMaxScriptMenuInfoLines));
        }
        for (std::size_t i = 1; i <= count; ++i) {
            lua_rawgeti(state, info, static_cast<int>(i));
            draft.info.push_back(PopText(state, kMaxScriptMenuTextBytes, "info line").value_or(""));
        }
    }
    lua_pop(state, 1);

    if (RawField(state, definition, "sounds") == LUA_TTABLE) {
        const int sounds = lua_gettop(state);
        RawField(state, sounds, "volume");
        draft.volume = PopClamped(state, 0.0f, 1.0f, 1.0f);
        RawField(state, sounds, "move");
        draft.moveSound = PopSoundName(state);
        RawField(state, sounds, "select");
        draft.selectSound = PopSoundName(state);
    }
    lua_pop(state, 1);

    if (RawField(state, definition, "items") == LUA_TTABLE) {
        const int items = lua_gettop(state);
        const std::size_t count = lua_objlen(state, items);
        if (count > kMaxScriptMenuItems) {
            luaL_error(state, "kavo.defineMenu: too many items (max %u)", static_cast<unsigned>(kMaxScriptMenuItems));
        }
        // Up to four functions kept per row, and the menu's own two.
        luaL_checkstack(state, static_cast<int>(count) * 4 + 8, "kavo.defineMenu: too many callbacks");
        for (std::size_t i = 1; i <= count; ++i) {
            lua_rawgeti(state, items, static_cast<int>(i));
            if (lua_type(state, -1) != LUA_TTABLE) {
                luaL_error(state, "kavo.defineMenu: items[%d] must be a table", static_cast<int>(i));
            }
            const int item = lua_gettop(state);
            ItemDraft row = ReadItem(state, item, static_cast<int>(i));
            // The row table's slot stays: the slots of its functions are above it.
            draft.items.push_back(std::move(row));
        }
    } else {
        lua_pop(state, 1);
    }
    return draft;
}

// The function kept at `slot` as a reference; empty for slot 0.
std::shared_ptr<LuaRef> RefAt(lua_State* state, int slot) {
    if (slot == 0) {
        return nullptr;
    }
    lua_pushvalue(state, slot);
    std::shared_ptr<LuaRef> ref = MakeLuaRef(state);
    lua_pop(state, 1);
    return ref;
}

std::function<std::string()> TextAt(lua_State* state, int slot, const std::optional<std::string>& text) {
    if (text) {
        return [constant = *text]() { return constant; };
    }
    if (slot == 0) {
        return {};
    }
    return TextCallback(state, slot, kMaxScriptMenuTextBytes);
}

}  // namespace

int lua_kavo_defineMenu(lua_State* state) {
    std::size_t nameLength = 0;
    const char* nameText = luaL_checklstring(state, 1, &nameLength);
    if (nameLength > kMaxScriptMenuNameBytes) {
        return luaL_error(state, "kavo.defineMenu: menu name longer than %u bytes",
                          static_cast<unsigned>(kMaxScriptMenuNameBytes));
    }
    const std::string name(nameText, nameLength);
    luaL_checktype(state, 2, LUA_TTABLE);
    lua_settop(state, 2);

    const MenuDraft draft = ReadMenu(state, 2);

    // Every check has passed: only now are references made.
    MenuSpec spec;
    spec.title = draft.title;
    spec.backdrop = draft.backdrop;
    spec.status = TextAt(state, draft.status, draft.statusText);
    spec.back = VoidCallback(RefAt(state, draft.back));
    spec.info = draft.info;
    if (!draft.moveSound.empty()) {
        spec.onMove = SoundCallback(draft.moveSound, draft.volume);
    }
    if (!draft.selectSound.empty()) {
        spec.onSelect = SoundCallback(draft.selectSound, draft.volume);
    }
    for (const ItemDraft& row : draft.items) {
        screens::MenuItem item;
        item.label = row.label;
        item.action = VoidCallback(RefAt(state, row.action));
        item.value = TextAt(state, row.value, row.valueText);
        if (std::shared_ptr<LuaRef> adjust = RefAt(state, row.adjust)) {
            item.adjust = [adjust](std::int32_t direction) {
                const int argument = direction;
                adjust->Call(&argument, 1, 0);
            };
        }
        spec.items.push_back(std::move(item));
    }

    if (Module().host.defineMenu && !Module().host.defineMenu(name, std::move(spec))) {
        return luaL_error(state, "kavo.defineMenu: too many menus (max %u)", static_cast<unsigned>(kMaxScriptMenus));
    }
    return 0;
}

}  // namespace kavo::scripting
