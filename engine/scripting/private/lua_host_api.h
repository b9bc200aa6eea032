#pragma once

#include <cstddef>

#include <lua.hpp>

namespace kavo::scripting {

/// Longest console line kavo.exec runs: a command line is a few words, and a
/// longer one is refused before anything is split or recorded.
inline constexpr std::size_t kMaxScriptExecBytes = 1024;
/// Longest text kavo.hudText, kavo.hudStatus and kavo.hudBanner take: every
/// byte is a glyph drawn each frame.
inline constexpr std::size_t kMaxScriptHudTextBytes = 1024;
/// Longest label kavo.hudScoreLabel takes (it stands before the score).
inline constexpr std::size_t kMaxScriptScoreLabelBytes = 64;

// The `kavo` functions that reach the application shell through the script
// host, and `exec`. Each takes its fallback while its host slot is empty.
int lua_kavo_setCamera(lua_State* state);
int lua_kavo_releaseCamera(lua_State* state);
int lua_kavo_hudText(lua_State* state);
int lua_kavo_hudStatus(lua_State* state);
int lua_kavo_hudHealth(lua_State* state);
int lua_kavo_hudScore(lua_State* state);
int lua_kavo_hudScoreLabel(lua_State* state);
int lua_kavo_hudShow(lua_State* state);
int lua_kavo_hudBanner(lua_State* state);
int lua_kavo_setColor(lua_State* state);
int lua_kavo_setEmissive(lua_State* state);
int lua_kavo_setVisible(lua_State* state);
int lua_kavo_loadScene(lua_State* state);
int lua_kavo_quit(lua_State* state);
int lua_kavo_spawn(lua_State* state);
int lua_kavo_mousePosition(lua_State* state);
int lua_kavo_mouseToWorld(lua_State* state);
int lua_kavo_saveNumber(lua_State* state);
int lua_kavo_loadNumber(lua_State* state);
int lua_kavo_setPaused(lua_State* state);
int lua_kavo_isPaused(lua_State* state);
int lua_kavo_setFullscreen(lua_State* state);
int lua_kavo_isFullscreen(lua_State* state);
int lua_kavo_exec(lua_State* state);
int lua_kavo_showMenu(lua_State* state);
int lua_kavo_pushMenu(lua_State* state);
int lua_kavo_popMenu(lua_State* state);
int lua_kavo_hideMenus(lua_State* state);

}  // namespace kavo::scripting
