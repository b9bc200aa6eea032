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
/// Bytes the state may hold, every script together.
inline constexpr std::size_t kMemoryBudget = std::size_t{256} << 20;
/// Bytes one script environment may hold: what its calls (and the menu
/// callbacks it defined) allocate is charged to it until it is freed, so one
/// script's hoard is that script's "not enough memory" and leaves the others
/// their room.
inline constexpr std::size_t kScriptMemoryShare = std::size_t{32} << 20;
/// Nesting of C functions that call back into Lua (a gsub replacement, a sort
/// comparator, a load reader, a __tostring run by string.format or print, a
/// coroutine resumed, a menu callback run by a kavo function). Each level
/// keeps C frames (a gsub's buffer holds 8 KiB, a load's parser in the middle
/// of an expression far more) on the one C stack, which Lua does not see;
/// past this depth, or past kMaxScriptCStackBytes of C stack used since the
/// engine called into Lua (half the stack limit when that is smaller), the
/// call raises kCStackOverflow, which the script may catch.
inline constexpr int kMaxCNesting = 200;
inline constexpr std::size_t kMaxScriptCStackBytes = std::size_t{4} << 20;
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
/// The text of the error past kMaxCNesting.
inline constexpr const char* kCStackOverflow =
    "kavo: C stack overflow (calls through C functions nested past 200 levels or 4 MiB)";

/// Who allocates: 0 for the engine's own work (the sandbox, compiled
/// chunks), else a script environment's owner number. Memory a running call
/// allocates is charged to the owner set here.
using MemoryOwner = std::uint32_t;
inline constexpr MemoryOwner kEngineOwner = 0;

/// A new state under the memory budget: through a limiting allocator when
/// this LuaJIT accepts one, else a plain state (the hook then watches memory).
/// Allocations made during a budgeted call count against its budget.
lua_State* NewBudgetedState();
/// Closes a state made by NewBudgetedState.
void CloseBudgetedState(lua_State* state);
/// Turns the JIT compiler off and installs the count hook (hooks do not run
/// inside compiled code, so the budget needs the interpreter).
void InstallBudget(lua_State* state);

/// Sets the owner that allocations of the state are charged to while it
/// lives, and restores the one before when it goes. Nothing for a state made
/// without the limiting allocator.
class MemoryOwnerScope {
public:
    MemoryOwnerScope(lua_State* state, MemoryOwner owner);
    ~MemoryOwnerScope();
    MemoryOwnerScope(const MemoryOwnerScope&) = delete;
    MemoryOwnerScope& operator=(const MemoryOwnerScope&) = delete;

private:
    lua_State* m_state;
    MemoryOwner m_previous = kEngineOwner;
};
/// The owner allocations are charged to now.
[[nodiscard]] MemoryOwner CurrentMemoryOwner(lua_State* state);
/// The bytes charged to the owner now.
[[nodiscard]] std::size_t OwnerBytes(lua_State* state, MemoryOwner owner);
/// The owner has gone (its script released): its record goes once the last
/// of its blocks is freed.
void ReleaseMemoryOwner(lua_State* state, MemoryOwner owner);
/// Lowers the state's limits (the whole state, each script's share) for a
/// test that fills them quickly. Nothing for a state without the allocator.
void SetMemoryLimitsForTest(lua_State* state, std::size_t total, std::size_t share);
/// Refuses every allocation (a block made or grown) of at least `bytes` bytes,
/// until called again with 0: a test's way to run out of memory exactly where
/// a large table grows.
void FailLargeAllocationsForTest(lua_State* state, std::size_t bytes);

/// One level of C nesting (kMaxCNesting) while it lives, for a C function
/// that calls back into Lua (lua_call, lua_pcall, lua_gettable on a table
/// with metamethods). Raises kCStackOverflow instead when the nesting is
/// full. Lua's errors unwind C++ frames, so the level is left on every path.
class CNestingLevel {
public:
    explicit CNestingLevel(lua_State* state);
    ~CNestingLevel();
    CNestingLevel(const CNestingLevel&) = delete;
    CNestingLevel& operator=(const CNestingLevel&) = delete;

private:
    int& m_nesting;
};

/// lua_call counted as one level of C nesting.
void NestedCall(lua_State* state, int args, int results);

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
/// A number for the outermost call in progress (or the last one), new for
/// each: what a per-call allowance is counted against.
[[nodiscard]] std::uint64_t OutermostCallNumber();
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
