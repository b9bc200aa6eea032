#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>
#include <lua.hpp>

namespace kavo::scripting {

/// Names the sound cache keeps (a failed load is kept too, so that it is not
/// tried again), and the longest name a script may give.
inline constexpr std::size_t kMaxSoundNames = 1024;
inline constexpr std::size_t kMaxSoundNameBytes = 1024;

/// The clip for a name from the sound cache, loading it once; 0 when it
/// cannot be loaded (cached too, with one warning), without audio, or for a
/// new name once the cache holds kMaxSoundNames.
std::uint32_t GetOrLoadClip(const std::string& name);
/// Raises "<function>: sound name longer than 1024 bytes" or, for a name the
/// cache does not hold yet while it is full, "<function>: too many different
/// sound names (max 1024)"; a new name costs the call kHostCallCost.
void CheckSoundName(lua_State* state, const char* function, const std::string& name);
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
