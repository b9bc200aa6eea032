/*
 * Lua-callable functions that pass script requests to the application. The usual path reads and
 * checks the arguments from the Lua stack, calls a slot of the module's host if one is set, and
 * returns the number of results pushed. Bad arguments raise a Lua error before the host is
 * reached, while an empty slot gives a quiet fallback. Functions that load, save, spawn or run a
 * console line first charge the running call's instruction budget. The console function goes to
 * the engine's console instead of a host slot.
 */
#include "engine/scripting/private/lua_host_api.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/core/console/console_system.h"
#include "engine/scripting/private/lua_budget.h"
#include "engine/scripting/private/lua_entity.h"
#include "engine/scripting/private/lua_log.h"
#include "engine/scripting/private/lua_module_state.h"
#include "engine/scripting/private/lua_values.h"
#include "engine/scripting/private/script_console_commands.h"

namespace kavo::scripting {
namespace {

// Bytes of a script's key or command name that an error message repeats.
constexpr std::size_t kShownKeyBytes = 64;

// Returns a reference, so each use sees the slots as they are now.
ScriptHost& Host() { return Module().host; }

// The first kShownKeyBytes of a key for an error line, bytes outside
// printable ASCII (line breaks, NUL, what may not be UTF-8) as \xHH.
std::string ShownKey(const std::string& key) {
    // Escaping the backslash as well keeps the result unambiguous: a line break shows as \x0a, and
    // a key that really contains those four characters shows as \x5cx0a.
    std::string shown;
    for (const char c : std::string_view(key).substr(0, kShownKeyBytes)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += c;
        } else {
            // The high four bits pick the first digit and the low four the second, so byte 0x1F
            // gives 1 and f.
            constexpr char kHex[] = "0123456789abcdef";
            shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        }
    }
    return shown;
}

// Copies by length, so zero bytes inside the string survive. A number is accepted too, since
// luaL_checklstring converts it to a string in place.
std::string ArgString(lua_State* state, int index) {
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, index, &length);
    return std::string(text, length);
}

// The string argument, refused with "<function>: <what> longer than <cap>
// bytes" before it is copied when it is longer than the cap.
std::string ArgStringUpTo(lua_State* state, int index, std::size_t cap, const char* function, const char* what) {
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, index, &length);
    // The cap itself is allowed: with a cap of 1024, a string of 1024 bytes passes and one of 1025
    // raises.
    if (length > cap) {
        luaL_error(state, "%s: %s longer than %u bytes", function, what, static_cast<unsigned>(cap));
    }
    return std::string(text, length);
}

// Shared by showMenu and pushMenu, with push telling the host which one was called. False from the
// host means the name was refused and becomes an error, while an empty slot accepts every name.
int ShowMenu(lua_State* state, bool push) {
    const std::string name = ArgString(state, 1);
    if (Host().showMenu && !Host().showMenu(name, push)) {
        return push ? luaL_error(state, "kavo.pushMenu: no menu named '%s' (kavo.defineMenu first)", name.c_str())
                    : luaL_error(state, "kavo.showMenu: no menu named '%s' (kavo.defineMenu first)", name.c_str());
    }
    return 0;
}

}  // namespace

int lua_kavo_setCamera(lua_State* state) {
    const glm::vec3 position(ArgFloat(state, 1), ArgFloat(state, 2), ArgFloat(state, 3));
    const glm::vec3 target(ArgFloat(state, 4), ArgFloat(state, 5), ArgFloat(state, 6));
    // The field of view is optional: 60 when the argument is missing or nil.
    const auto fov = static_cast<float>(luaL_optnumber(state, 7, 60.0));
    if (Host().setCamera) {
        Host().setCamera(position, target, fov);
    }
    return 0;
}

int lua_kavo_releaseCamera(lua_State* /*state*/) {
    if (Host().releaseCamera) {
        Host().releaseCamera();
    }
    return 0;
}

int lua_kavo_hudText(lua_State* state) {
    const std::string text = ArgStringUpTo(state, 1, kMaxScriptHudTextBytes, "kavo.hudText", "text");
    if (Host().hudText) {
        // One host slot serves two texts, told apart by this number: 0 here, 1 in kavo.hudStatus.
        Host().hudText(0, text);
    }
    return 0;
}

int lua_kavo_hudStatus(lua_State* state) {
    const std::string text = ArgStringUpTo(state, 1, kMaxScriptHudTextBytes, "kavo.hudStatus", "text");
    if (Host().hudText) {
        Host().hudText(1, text);
    }
    return 0;
}

int lua_kavo_hudHealth(lua_State* state) {
    const lua_Number fraction = luaL_checknumber(state, 1);
    if (Host().hudHealth) {
        // NaN needs its own case because std::clamp's comparisons are false for it and would let
        // it through. Otherwise 1.7 becomes 1 and -0.2 becomes 0.
        Host().hudHealth(std::isnan(fraction) ? 0.0f : static_cast<float>(std::clamp(fraction, 0.0, 1.0)));
    }
    return 0;
}

int lua_kavo_hudScore(lua_State* state) {
    // Goes through NumberToInt because a plain cast of NaN or a huge number would be undefined. A
    // score of 12.9 arrives as 12.
    const int score = NumberToInt(luaL_checknumber(state, 1));
    if (Host().hudScore) {
        Host().hudScore(score);
    }
    return 0;
}

int lua_kavo_hudScoreLabel(lua_State* state) {
    const std::string label = ArgStringUpTo(state, 1, kMaxScriptScoreLabelBytes, "kavo.hudScoreLabel", "label");
    if (Host().hudScoreLabel) {
        Host().hudScoreLabel(label);
    }
    return 0;
}

int lua_kavo_hudShow(lua_State* state) {
    const std::string element = ArgString(state, 1);
    // Demands that the argument be present, so a forgotten one raises instead of counting as
    // false. An explicit nil passes and hides the element; the number 0 shows it, since Lua treats
    // 0 as true.
    luaL_checkany(state, 2);
    const bool visible = lua_toboolean(state, 2) != 0;
    if (Host().hudShow && !Host().hudShow(element, visible)) {
        return luaL_error(state,
                          "kavo.hudShow: unknown HUD element '%s' (health, mana, score, ammo, minimap, compass, crosshair)",
                          element.c_str());
    }
    return 0;
}

int lua_kavo_hudBanner(lua_State* state) {
    const std::string text = ArgStringUpTo(state, 1, kMaxScriptHudTextBytes, "kavo.hudBanner", "text");
    // Without a second argument the host is given 2 seconds.
    const auto seconds = static_cast<float>(luaL_optnumber(state, 2, 2.0));
    if (Host().hudBanner) {
        Host().hudBanner(text, seconds);
    }
    return 0;
}

int lua_kavo_setColor(lua_State* state) {
    const EntityID id = CheckEntity(state);
    // The colour is read before the id is tested, so a wrong argument type raises even when the
    // entity is dead. Alpha defaults to 1.
    const glm::vec4 rgba(ArgFloat(state, 2), ArgFloat(state, 3), ArgFloat(state, 4),
                         static_cast<float>(luaL_optnumber(state, 5, 1.0)));
    if (!id.IsNull() && Host().setColor) {
        Host().setColor(id, rgba);
    }
    return 0;
}

int lua_kavo_setEmissive(lua_State* state) {
    const EntityID id = CheckEntity(state);
    const glm::vec3 rgb(ArgFloat(state, 2), ArgFloat(state, 3), ArgFloat(state, 4));
    if (!id.IsNull() && Host().setEmissive) {
        Host().setEmissive(id, rgb);
    }
    return 0;
}

int lua_kavo_setVisible(lua_State* state) {
    const EntityID id = CheckEntity(state);
    luaL_checkany(state, 2);
    const bool visible = lua_toboolean(state, 2) != 0;
    // A dead entity is skipped without an error, so a script may still hold the number of
    // something already destroyed.
    if (!id.IsNull() && Host().setVisible) {
        Host().setVisible(id, visible);
    }
    return 0;
}

int lua_kavo_loadScene(lua_State* state) {
    const std::string path = ArgString(state, 1);
    // Charged before the load, at 100,000 of a callback's 10,000,000 instructions, so about a
    // hundred such calls use up the budget. ChargeBudget does not raise, so this load still runs
    // and the script stops at its next instruction.
    ChargeBudget(state, kHostCallCost);
    lua_pushboolean(state, Host().loadScene ? Host().loadScene(path) : false);
    return 1;
}

int lua_kavo_quit(lua_State* /*state*/) {
    if (Host().quit) {
        Host().quit();
    }
    return 0;
}

int lua_kavo_spawn(lua_State* state) {
    const std::string prefab = ArgString(state, 1);
    const glm::vec3 position(ArgFloat(state, 2), ArgFloat(state, 3), ArgFloat(state, 4));
    const auto yaw = static_cast<float>(luaL_optnumber(state, 5, 0.0));
    // A full world raises here, before the host is asked. A spawn the host could not make gives
    // nil instead, which the script can test.
    CheckWorldRoom(state, "kavo.spawn");
    ChargeBudget(state, kHostCallCost);
    const EntityID id = Host().spawn ? Host().spawn(prefab, position, yaw) : kNullEntity;
    if (id.IsNull()) {
        lua_pushnil(state);
    } else {
        PushEntity(state, id);
    }
    return 1;
}

int lua_kavo_mousePosition(lua_State* state) {
    // Without a host slot the script gets -1, -1.
    const glm::vec2 position = Host().mousePosition ? Host().mousePosition() : glm::vec2(-1.0f, -1.0f);
    lua_pushnumber(state, position.x);
    lua_pushnumber(state, position.y);
    return 2;
}

int lua_kavo_mouseToWorld(lua_State* state) {
    const auto planeY = static_cast<float>(luaL_optnumber(state, 1, 0.0));
    glm::vec3 hit(0.0f);
    const bool found = Host().mouseToWorld ? Host().mouseToWorld(planeY, hit) : false;
    // Discards whatever the host may have written before reporting a miss, so a miss always
    // returns false, 0, 0, 0.
    if (!found) {
        hit = glm::vec3(0.0f);
    }
    lua_pushboolean(state, found);
    PushVec3(state, hit);
    // The flag plus the three coordinates.
    return 4;
}

int lua_kavo_saveNumber(lua_State* state) {
    const std::string key = ArgString(state, 1);
    const lua_Number value = luaL_checknumber(state, 2);
    // JSON has no NaN or infinity: such a value would read back as nothing.
    if (!std::isfinite(value)) {
        // The key may hold arbitrary bytes, so only its escaped, shortened form goes into the
        // message.
        return luaL_error(state, "kavo.saveNumber: '%s' not saved: the value is not a finite number",
                          ShownKey(key).c_str());
    }
    ChargeBudget(state, kHostCallCost);
    // An empty text means success and anything else is the reason for the failure. With no host
    // slot the call counts as successful.
    const std::string why = Host().saveNumber ? Host().saveNumber(key, value) : std::string();
    if (!why.empty()) {
        return luaL_error(state, "kavo.saveNumber: '%s' not saved: %s", ShownKey(key).c_str(), why.c_str());
    }
    return 0;
}

int lua_kavo_loadNumber(lua_State* state) {
    const std::string key = ArgString(state, 1);
    ChargeBudget(state, kHostCallCost);
    double value = 0.0;
    std::string error;
    // There are three outcomes: a stored value is returned, a failure with an error text raises,
    // and a false without text means no value, which falls through to the default below.
    if (Host().loadNumber && Host().loadNumber(key, value, error)) {
        lua_pushnumber(state, value);
        return 1;
    }
    if (!error.empty()) {
        return luaL_error(state, "kavo.loadNumber: %s", error.c_str());
    }
    if (lua_gettop(state) >= 2) {
        // Cuts the stack to two entries so that the script's default is on top and becomes the
        // result, whatever its type. For example, loadNumber("best", 0) gives 0 when nothing is
        // stored.
        lua_settop(state, 2);
        return 1;
    }
    lua_pushnil(state);
    return 1;
}

int lua_kavo_setPaused(lua_State* state) {
    luaL_checkany(state, 1);
    if (Host().setPaused) {
        Host().setPaused(lua_toboolean(state, 1) != 0);
    }
    return 0;
}

int lua_kavo_isPaused(lua_State* state) {
    // Reports not paused when the host has no such slot.
    lua_pushboolean(state, Host().isPaused ? Host().isPaused() : false);
    return 1;
}

int lua_kavo_setFullscreen(lua_State* state) {
    luaL_checkany(state, 1);
    if (Host().setFullscreen) {
        Host().setFullscreen(lua_toboolean(state, 1) != 0);
    }
    return 0;
}

int lua_kavo_isFullscreen(lua_State* state) {
    lua_pushboolean(state, Host().isFullscreen ? Host().isFullscreen() : false);
    return 1;
}

int lua_kavo_exec(lua_State* state) {
    const std::string line = ArgStringUpTo(state, 1, kMaxScriptExecBytes, "kavo.exec", "line");
    const std::string_view name = ConsoleCommandName(line);
    // The name is checked before the line reaches the console, so a refused command never runs and
    // is not charged. A line without a name passes on to Execute.
    if (!name.empty() && !IsScriptConsoleCommand(name)) {
        // The whole name, escaped: a zero byte or a line break in it must not
        // make the refusal name another command.
        const std::string shown = ShownText(name, kShownKeyBytes);
        return luaL_error(state, "kavo.exec: '%s' is not a command scripts may run", shown.c_str());
    }
    ChargeBudget(state, kHostCallCost);
    const std::string reply = core::ConsoleSystem::Get().Execute(line);
    // Pushed with its length, so the reply reaches the script whole even if it contains zero
    // bytes.
    lua_pushlstring(state, reply.data(), reply.size());
    return 1;
}

int lua_kavo_showMenu(lua_State* state) { return ShowMenu(state, false); }

int lua_kavo_pushMenu(lua_State* state) { return ShowMenu(state, true); }

int lua_kavo_popMenu(lua_State* /*state*/) {
    if (Host().popMenu) {
        Host().popMenu();
    }
    return 0;
}

int lua_kavo_hideMenus(lua_State* /*state*/) {
    if (Host().hideMenus) {
        Host().hideMenus();
    }
    return 0;
}

}  // namespace kavo::scripting
