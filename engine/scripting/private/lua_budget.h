#pragma once

#include <cstddef>
#include <cstdint>

#include <lua.hpp>

namespace kavo::scripting {

/// Instructions one call into Lua may run before it is stopped.
inline constexpr std::uint64_t kInstructionBudget = 10'000'000;
/// Bytes the state may hold.
inline constexpr std::size_t kMemoryBudget = std::size_t{256} << 20;

/// A new state under the memory budget: through a limiting allocator when
/// this LuaJIT accepts one, else a plain state (the hook then watches memory).
lua_State* NewBudgetedState();
/// Closes a state made by NewBudgetedState.
void CloseBudgetedState(lua_State* state);
/// Turns the JIT compiler off and installs the count hook (hooks do not run
/// inside compiled code, so the budget needs the interpreter).
void InstallBudget(lua_State* state);
/// lua_pcall with a fresh instruction budget.
int BudgetedPCall(lua_State* state, int args, int results);

}  // namespace kavo::scripting
