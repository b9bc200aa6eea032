#pragma once

#include <cstdint>
#include <string>

#include <glm/vec3.hpp>
#include <lua.hpp>

namespace kavo::scripting {

/// The clip for a name from the sound cache, loading it once; 0 when it
/// cannot be loaded (cached too, with one warning) or without audio.
std::uint32_t GetOrLoadClip(const std::string& name);
/// Plays the clip on the sfx bus; true when a sound started.
bool PlayScriptSound(const std::string& name, float volume, bool spatial, const glm::vec3& position);

// The `kavo` audio functions.
int lua_kavo_playSound(lua_State* state);
int lua_kavo_playSound3D(lua_State* state);
int lua_kavo_playMusic(lua_State* state);
int lua_kavo_stopMusic(lua_State* state);
int lua_kavo_setVolume(lua_State* state);
int lua_kavo_getVolume(lua_State* state);

}  // namespace kavo::scripting
