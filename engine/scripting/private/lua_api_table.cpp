/*
 * Pairs each script-visible field name of the `kavo` table with the C function that runs for it.
 * The functions are declared in the five API headers included here, and this list is where their
 * Lua names are chosen. It holds plain data only: nothing is registered or called here, and the
 * caller walks the vector to do that.
 */
#include "engine/scripting/private/lua_api_table.h"

#include "engine/scripting/private/lua_audio_api.h"
#include "engine/scripting/private/lua_host_api.h"
#include "engine/scripting/private/lua_menu_api.h"
#include "engine/scripting/private/lua_physics_api.h"
#include "engine/scripting/private/lua_world_api.h"

namespace kavo::scripting {

// A new function needs its declaration in one of the included headers and an entry here. The C++
// symbol and the Lua name are independent: "isKeyDown" and "isActionPressed" both point at
// lua_kavo_isActionPressed, so a change to that function alters both script names. Renaming a
// string changes what scripts must call, while renaming a symbol does not.
const std::vector<KavoFunction>& KavoFunctions() {
    // Built on the first call and kept until the program exits, so every later call returns the
    // same vector and references to it stay valid. The names are string literals, so the stored
    // pointers do not dangle either. Entries keep the order written here, which is the order the
    // header promises.
    static const std::vector<KavoFunction> functions = {
        {"log", lua_kavo_log},
        {"createEntity", lua_kavo_createEntity},
        {"isAlive", lua_kavo_isAlive},
        {"getPosition", lua_kavo_getPosition},
        {"setPosition", lua_kavo_setPosition},
        {"getRotation", lua_kavo_getRotation},
        {"setRotation", lua_kavo_setRotation},
        {"getScale", lua_kavo_getScale},
        {"setScale", lua_kavo_setScale},
        {"destroyEntity", lua_kavo_destroyEntity},
        {"raycast", lua_kavo_raycast},
        {"getBody", lua_kavo_getBody},
        {"addForce", lua_kavo_addForce},
        {"addImpulse", lua_kavo_addImpulse},
        {"getVelocity", lua_kavo_getVelocity},
        {"setVelocity", lua_kavo_setVelocity},
        {"playSound", lua_kavo_playSound},
        {"playSound3D", lua_kavo_playSound3D},
        {"isKeyDown", lua_kavo_isActionPressed},
        {"getAxis", lua_kavo_getAxis},
        {"isActionPressed", lua_kavo_isActionPressed},
        {"findEntity", lua_kavo_findEntity},
        {"findEntities", lua_kavo_findEntities},
        {"getName", lua_kavo_getName},
        {"getParam", lua_kavo_getParam},
        {"setCamera", lua_kavo_setCamera},
        {"releaseCamera", lua_kavo_releaseCamera},
        {"hudText", lua_kavo_hudText},
        {"hudStatus", lua_kavo_hudStatus},
        {"hudHealth", lua_kavo_hudHealth},
        {"hudScore", lua_kavo_hudScore},
        {"hudScoreLabel", lua_kavo_hudScoreLabel},
        {"hudShow", lua_kavo_hudShow},
        {"hudBanner", lua_kavo_hudBanner},
        {"setColor", lua_kavo_setColor},
        {"setEmissive", lua_kavo_setEmissive},
        {"setVisible", lua_kavo_setVisible},
        {"loadScene", lua_kavo_loadScene},
        {"quit", lua_kavo_quit},
        {"defineMenu", lua_kavo_defineMenu},
        {"showMenu", lua_kavo_showMenu},
        {"pushMenu", lua_kavo_pushMenu},
        {"popMenu", lua_kavo_popMenu},
        {"hideMenus", lua_kavo_hideMenus},
        {"setPaused", lua_kavo_setPaused},
        {"isPaused", lua_kavo_isPaused},
        {"setFullscreen", lua_kavo_setFullscreen},
        {"isFullscreen", lua_kavo_isFullscreen},
        {"setVolume", lua_kavo_setVolume},
        {"getVolume", lua_kavo_getVolume},
        {"playMusic", lua_kavo_playMusic},
        {"stopMusic", lua_kavo_stopMusic},
        {"exec", lua_kavo_exec},
        {"spawn", lua_kavo_spawn},
        {"mousePosition", lua_kavo_mousePosition},
        {"mouseToWorld", lua_kavo_mouseToWorld},
        {"saveNumber", lua_kavo_saveNumber},
        {"loadNumber", lua_kavo_loadNumber},
        {"distance", lua_kavo_distance},
        {"normalize", lua_kavo_normalize},
        {"lerp", lua_kavo_lerp},
        {"randomRange", lua_kavo_randomRange},
        {"getTime", lua_kavo_getTime},
        {"dataTableHas", lua_kavo_dataTableHas},
        {"dataTableGetFloat", lua_kavo_dataTableGetFloat},
        {"dataTableGetInt", lua_kavo_dataTableGetInt},
        {"dataTableGetBool", lua_kavo_dataTableGetBool},
        {"dataTableGetString", lua_kavo_dataTableGetString},
        {"experimentVariant", lua_kavo_experimentVariant},
    };
    return functions;
}

}  // namespace kavo::scripting
