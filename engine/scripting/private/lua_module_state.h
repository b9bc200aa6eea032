#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include <lua.hpp>

#include "engine/scripting/lua_engine.h"
#include "engine/scripting/private/lua_budget.h"
#include "engine/scripting/script_host.h"

namespace kavo::scripting {

/// One running script: its path, its table (a registry reference; LUA_NOREF
/// when the chunk returned no table), the last error it reported and the
/// owner its memory is charged to.
struct ScriptInstance {
    std::string path;
    int tableRef = LUA_NOREF;
    std::string lastError;
    MemoryOwner owner = kEngineOwner;
};

/// A compiled chunk kept under its path, with the file stamp it was read at.
struct CachedChunk {
    int ref = LUA_NOREF;
    std::int64_t stamp = 0;
};

struct LuaEngine::Impl {
    lua_State* state = nullptr;
    // The C functions through which the engine starts instances and calls
    // their callbacks, kept so that a call pushes nothing that allocates:
    // every read of script data (a table's __index) happens inside them.
    int startRef = LUA_NOREF;
    int callbackRef = LUA_NOREF;
    std::uint32_t nextInstance = 0;
    std::unordered_map<std::uint32_t, ScriptInstance> instances;
    std::unordered_map<std::string, CachedChunk> chunks;

    /// Runs the chunk and keeps the table it returns; -1 on failure with
    /// `error` set and, when `log` is set, "Script error in '{}': {}" logged.
    int CreateInstance(int chunkRef, const std::string& path, std::string& error, bool log = true);
};

/// Process-wide state that the `kavo` functions (plain C functions) read.
struct ModuleState {
    core::World* world = nullptr;
    physics::PhysicsWorld* physics = nullptr;
    audio::AudioEngine* audio = nullptr;
    core::InputSystem* input = nullptr;
    ScriptHost host;
    std::unordered_map<std::string, std::uint32_t> soundCache;  // clip name -> clip (0 = failed)
    std::uint32_t musicSound = 0;
    std::string musicName;
    double clock = 0.0;  // script seconds, read by kavo.getTime
    // The frame the engine draws (SetScriptMenuFrame; none until set) and
    // what is left of that frame's allowance for menu text callbacks.
    std::optional<std::uint64_t> menuFrame;
    std::uint64_t textFrame = 0;
    std::uint64_t textLeft = 0;
    int liveEngines = 0;
    std::unordered_map<lua_State*, std::uint64_t> liveStates;  // state -> generation
    std::uint64_t generation = 0;
    LuaEngine* active = nullptr;  // the engine whose instances the callbacks address
};

/// The one module state.
ModuleState& Module();

/// The live generation of a state, 0 when it is not live.
std::uint64_t LiveGeneration(lua_State* state);

/// A string or number value as text (a number as Lua prints it, without
/// converting it in place); nothing for other values.
std::optional<std::string> TextOf(lua_State* state, int index);

/// Runs `work` in protected mode (lua_cpcall), so that what it allocates in
/// the state (a reference, a table, a string) fails as a Lua error, never as
/// an abort. The status; on failure the error value is on top of the stack.
int RunProtected(lua_State* state, const std::function<void(lua_State*)>& work);

/// luaL_unref, protected: nothing when it cannot be done.
void UnrefProtected(lua_State* state, int ref);

/// Bytes of an error message the engine keeps (a script's last error, a menu
/// callback's); the rest is cut with " [cut: N more bytes]".
inline constexpr std::size_t kMaxErrorTextBytes = 1024;

/// The message of the error value on top of the stack, as text, cut past
/// kMaxErrorTextBytes; a value that is not a string or number names its type.
std::string ErrorText(lua_State* state, int index);

/// "{} error in '{}': {}", once per distinct message of the instance.
void ReportScriptError(ScriptInstance& instance, const char* callback, const std::string& message);

/// Stops the script music (the audio engine's sound removed at once).
void StopScriptMusic();

}  // namespace kavo::scripting
