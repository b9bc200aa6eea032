#pragma once

#include <cstdint>
#include <string>

#include "engine/core/ecs/entity_id.h"

namespace kavo::core {
class World;
}

namespace kavo::scripting {

class LuaEngine;

/// Largest script file read and compiled: compiling is done on the main
/// thread, so a larger file is refused (one error line) before it is read.
inline constexpr std::uint64_t kMaxScriptFileBytes = std::uint64_t{1} << 20;

/// The last-write time of the script as a loose file (nanoseconds since the
/// file clock's epoch), 0 when there is none (a script only in a pak).
std::int64_t ScriptFileStamp(const std::string& path);

namespace script_system {

/// Adds "ScriptInit" (phase 0, order -20) and "ScriptUpdate" (phase 1, order
/// 50) to the world and resets the script tables and the clock.
void Register(core::World& world, LuaEngine& lua);

/// Engine shutdown: every running script gets "OnDestroy" and is released,
/// then the tables are cleared and the link to the Lua engine dropped. Call
/// while the Lua engine is still alive.
void StopAllScripts();

/// Number of scripts this system started and has not stopped.
[[nodiscard]] std::size_t RunningScriptCount();

}  // namespace script_system
}  // namespace kavo::scripting
