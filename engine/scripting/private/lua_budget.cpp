#include "engine/scripting/private/lua_budget.h"

#include <cstdlib>

namespace kavo::scripting {
namespace {

constexpr int kHookStep = 1000;  // instructions between hook calls

std::uint64_t g_used = 0;  // instructions of the call in progress

struct AllocState {
    std::size_t bytes = 0;
};

void* LimitedAlloc(void* ud, void* ptr, std::size_t oldSize, std::size_t newSize) {
    auto* state = static_cast<AllocState*>(ud);
    if (newSize == 0) {
        std::free(ptr);
        state->bytes -= (ptr != nullptr) ? oldSize : 0;
        return nullptr;
    }
    const std::size_t held = state->bytes - ((ptr != nullptr) ? oldSize : 0);
    if (newSize > kMemoryBudget || held > kMemoryBudget - newSize) {
        return nullptr;  // Lua raises "not enough memory"
    }
    void* grown = std::realloc(ptr, newSize);
    if (grown != nullptr) {
        state->bytes = held + newSize;
    }
    return grown;
}

void BudgetHook(lua_State* state, lua_Debug* /*ar*/) {
    g_used += kHookStep;
    if (g_used > kInstructionBudget) {
        luaL_error(state, "kavo: instruction budget exceeded");
    }
    const std::size_t kib = static_cast<std::size_t>(lua_gc(state, LUA_GCCOUNT, 0));
    if (kib * 1024 > kMemoryBudget) {
        luaL_error(state, "kavo: memory budget exceeded");
    }
}

}  // namespace

lua_State* NewBudgetedState() {
    // 64-bit LuaJIT builds without GC64 refuse a custom allocator (null).
    auto* alloc = new AllocState;
    if (lua_State* state = lua_newstate(LimitedAlloc, alloc)) {
        return state;
    }
    delete alloc;
    return luaL_newstate();
}

void CloseBudgetedState(lua_State* state) {
    void* ud = nullptr;
    const lua_Alloc alloc = lua_getallocf(state, &ud);
    lua_close(state);
    if (alloc == LimitedAlloc) {
        delete static_cast<AllocState*>(ud);
    }
}

void InstallBudget(lua_State* state) {
    luaJIT_setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_sethook(state, BudgetHook, LUA_MASKCOUNT, kHookStep);
}

int BudgetedPCall(lua_State* state, int args, int results) {
    // Nested calls (a kavo function running a menu callback) share the budget
    // of the outermost call.
    static int depth = 0;
    if (depth == 0) {
        g_used = 0;
    }
    ++depth;
    const int status = lua_pcall(state, args, results, 0);
    --depth;
    return status;
}

}  // namespace kavo::scripting
