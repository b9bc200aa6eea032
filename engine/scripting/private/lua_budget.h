#pragma once

#include <cstddef>
#include <cstdint>

#include <lua.hpp>

namespace kavo::scripting {

/// Instructions one call into Lua may run before it is stopped. The work of
/// the C functions a script calls counts as instructions too (below).
inline constexpr std::uint64_t kInstructionBudget = 10'000'000;
/// Wall-clock time one call may take per instruction of its budget (10 s per
/// 100,000,000 instructions: one second for a script callback). Some single
/// instructions copy or compare long strings, so the count alone does not
/// bound the time.
inline constexpr std::uint64_t kNanosecondsPerInstruction = 100;
/// Bytes the state may hold.
inline constexpr std::size_t kMemoryBudget = std::size_t{256} << 20;
/// Bytes a script may have allocated (or a C function may have scanned or
/// copied for it) at the cost of one instruction.
inline constexpr std::size_t kBytesPerInstruction = 32;

/// Instructions a kavo function costs that reads or writes a file, runs a
/// console command or loads content (a saved number, a scene or prefab
/// looked up, a sound loaded): a script looping on one cannot run for long.
inline constexpr std::uint64_t kHostCallCost = 100'000;
/// Instructions a caught error costs: raising one unwinds the stack, which
/// takes as long as about a thousand instructions.
inline constexpr std::uint64_t kCaughtErrorCost = 1000;

/// The texts with which a call is ended; the script cannot catch them.
inline constexpr const char* kBudgetExceeded = "kavo: instruction budget exceeded";
inline constexpr const char* kTimeExceeded = "kavo: time budget exceeded";
inline constexpr const char* kMemoryExceeded = "kavo: memory budget exceeded";
inline constexpr const char* kStoppedForShutdown = "kavo: script stopped: the engine is shutting down";

/// A new state under the memory budget: through a limiting allocator when
/// this LuaJIT accepts one, else a plain state (the hook then watches memory).
/// Allocations made during a budgeted call count against its budget.
lua_State* NewBudgetedState();
/// Closes a state made by NewBudgetedState.
void CloseBudgetedState(lua_State* state);
/// Turns the JIT compiler off and installs the count hook (hooks do not run
/// inside compiled code, so the budget needs the interpreter).
void InstallBudget(lua_State* state);

/// lua_pcall under a budget of `budget` instructions. A call made while
/// another budgeted call runs (a kavo function running a menu callback)
/// shares the budget of the outermost one.
///
/// Once the budget is spent (instructions or time), the memory is over its
/// limit or the engine was asked to stop (a signal), the call ends: the hook
/// raises its error at every instruction from then on until the outermost
/// call returns, so no pcall, xpcall, coroutine or error handler of the
/// script gets to run on.
int BudgetedPCall(lua_State* state, int args, int results, std::uint64_t budget = kInstructionBudget);

/// Counts work a C function did (or is about to do) for the running call, in
/// instructions. When that ends the call, the script stops at its next
/// instruction. Nothing outside a budgeted call.
void ChargeBudget(lua_State* state, std::uint64_t instructions);
/// As ChargeBudget, and raises the ending error at once when the call has to
/// end: for C functions that would otherwise go on working.
void ChargeBudgetOrRaise(lua_State* state, std::uint64_t instructions);
/// True while the running call has to end (budget spent, memory over, stop).
[[nodiscard]] bool IsCallEnding();
/// Instructions (work charged included) the last outermost call used.
[[nodiscard]] std::uint64_t LastCallCost();

/// While one lives, a stop request does not end calls: the scripts' last
/// "OnDestroy" at shutdown runs under its budget alone.
class StopRequestsIgnored {
public:
    StopRequestsIgnored();
    ~StopRequestsIgnored();
    StopRequestsIgnored(const StopRequestsIgnored&) = delete;
    StopRequestsIgnored& operator=(const StopRequestsIgnored&) = delete;
};

}  // namespace kavo::scripting
