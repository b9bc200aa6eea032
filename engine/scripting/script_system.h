#pragma once

#include <chrono>
#include <cstddef>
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

/// Script starts (the chunk run, then "OnCreate") one frame may begin. The
/// scripts held back start first in the next frame.
inline constexpr std::size_t kMaxScriptStartsPerFrame = 256;
/// Time the starts of one frame share: no start begins once they have taken
/// this long. A start that begins runs under its own per-call budget.
inline constexpr std::chrono::milliseconds kScriptStartTimePerFrame{250};
/// Instructions the "OnUpdate", "OnTriggerEnter"/"Exit" and in-game
/// "OnDestroy" calls of one frame share, over all its fixed steps (about
/// 250 ms: wall time counts at 100 ns per instruction where it is more). A
/// call runs under what is left of it when that is less than its own budget.
/// Room for honest scripts on a slow or loaded machine, while ten scripts
/// that each spend a whole call's budget still leave four frames a second.
inline constexpr std::uint64_t kFrameCallbackBudget = 2'500'000;
/// Script callbacks one frame may make, whatever they cost.
inline constexpr std::size_t kMaxScriptCallbacksPerFrame = 65'536;
/// Below this much left of the frame's allowance no callback begins; the
/// scripts held back go first in the next frame.
inline constexpr std::uint64_t kMinCallbackSlice = 10'000;
/// A script whose last "OnUpdate" cost this much or more updates after the
/// others.
inline constexpr std::uint64_t kHeavyUpdateCost = 100'000;
/// Instructions every script's last "OnDestroy" shares at shutdown, all
/// together (about one second: wall time counts as for kFrameCallbackBudget);
/// once spent, the remaining scripts are released without it.
inline constexpr std::uint64_t kShutdownScriptBudget = 10'000'000;
/// Trigger events dispatched per fixed step; the rest wait for later steps.
inline constexpr std::size_t kMaxTriggerEventsPerStep = 4096;

/// Marks the start of an engine frame: the frame's script allowances (starts,
/// callbacks) begin anew, shared by all of its fixed steps. Without these
/// marks (a world stepped by hand) every step is a frame of its own.
void BeginFrame();

/// Adds "ScriptInit" (phase 0, order -20) and "ScriptUpdate" (phase 1, order
/// 50) to the world and resets the script tables and the clock.
void Register(core::World& world, LuaEngine& lua);

/// Engine shutdown: every running script gets "OnDestroy" and is released,
/// then the tables are cleared and the link to the Lua engine dropped. The
/// "OnDestroy" calls share kShutdownScriptBudget; a stop request does not cut
/// them short. Call while the Lua engine is still alive.
void StopAllScripts();

/// Number of scripts this system started and has not stopped.
[[nodiscard]] std::size_t RunningScriptCount();

/// Trigger events found and not yet dispatched.
[[nodiscard]] std::size_t PendingTriggerEventCount();

}  // namespace script_system
}  // namespace kavo::scripting
