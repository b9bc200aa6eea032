#include "engine/scripting/private/lua_budget.h"

#include <chrono>
#include <cstdlib>

#include "engine/core/stop_request.h"

namespace kavo::scripting {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHookStep = 1000;  // instructions between hook calls
// Instructions that take longer than this between two hook calls are heavy
// (long string copies or comparisons): the hook then runs at every one, so
// the time limit and a stop request are seen within one instruction, until
// a whole step of instructions has been light again.
constexpr auto kHeavyStretch = std::chrono::milliseconds(2);
constexpr auto kLightInstruction = std::chrono::microseconds(2);
// A budget past any real call (the tests' endless one) is allowed a day.
constexpr std::uint64_t kLongestCallNanoseconds = 86'400'000'000'000;

// The budget of the outermost call in progress (one thread: the main one).
struct Budget {
    std::uint64_t used = 0;    // instructions, with the work charged for
    std::uint64_t limit = kInstructionBudget;
    Clock::time_point deadline;
    Clock::time_point lastHook;
    int step = kHookStep;        // instructions between hook calls now
    int lightRun = 0;            // light instructions in a row while the step is 1
    std::size_t spareBytes = 0;  // allocated bytes not yet worth an instruction
    int depth = 0;               // budgeted calls in progress
    const char* ending = nullptr;  // set once the call has to end: why
    int stopIgnored = 0;
    std::uint64_t lastCost = 0;  // what the last outermost call used
};

Budget g_budget;

struct AllocState {
    std::size_t bytes = 0;
    lua_State* state = nullptr;  // the state this allocator serves, once made
};

void BudgetHook(lua_State* state, lua_Debug* ar);

// Ends the call in progress: from now on every instruction runs the hook,
// which raises the error again, so whatever catches it cannot run on.
void EndCall(lua_State* state, const char* why) {
    if (g_budget.ending == nullptr) {
        g_budget.ending = why;
    }
    lua_sethook(state, BudgetHook, LUA_MASKCOUNT, 1);
}

// Ends the call when it is over its budget or a stop was requested.
void CheckLimits(lua_State* state) {
    if (g_budget.ending != nullptr || g_budget.depth == 0) {
        return;
    }
    if (g_budget.used > g_budget.limit) {
        EndCall(state, kBudgetExceeded);
    } else if (g_budget.stopIgnored == 0 && core::IsStopRequested()) {
        EndCall(state, kStoppedForShutdown);
    }
}

// The time limit, and the hook's pace: every instruction while they are heavy.
void CheckTime(lua_State* state) {
    const Clock::time_point now = Clock::now();
    const Clock::duration stretch = now - g_budget.lastHook;
    g_budget.lastHook = now;
    if (now > g_budget.deadline) {
        EndCall(state, kTimeExceeded);
        return;
    }
    if (g_budget.step != 1) {
        if (stretch > kHeavyStretch) {
            g_budget.step = 1;
            g_budget.lightRun = 0;
            lua_sethook(state, BudgetHook, LUA_MASKCOUNT, 1);
        }
    } else if (stretch > kLightInstruction) {
        g_budget.lightRun = 0;
    } else if (++g_budget.lightRun >= kHookStep) {
        g_budget.step = kHookStep;
        lua_sethook(state, BudgetHook, LUA_MASKCOUNT, kHookStep);
    }
}

void BudgetHook(lua_State* state, lua_Debug* /*ar*/) {
    if (g_budget.depth == 0) {
        return;
    }
    if (g_budget.ending == nullptr) {
        g_budget.used += static_cast<std::uint64_t>(g_budget.step);
        const std::size_t kib = static_cast<std::size_t>(lua_gc(state, LUA_GCCOUNT, 0));
        if (kib * 1024 > kMemoryBudget) {
            EndCall(state, kMemoryExceeded);
        }
        CheckLimits(state);
        CheckTime(state);
    }
    if (g_budget.ending != nullptr) {
        luaL_error(state, "%s", g_budget.ending);
    }
}

// Allocation is work: a string built by one instruction (a concatenation, a
// string.rep) costs in proportion to its size. The allocator may not raise,
// so a call it ends stops at its next instruction.
void ChargeAllocation(const AllocState& alloc, std::size_t bytes) {
    if (g_budget.depth == 0 || g_budget.ending != nullptr || alloc.state == nullptr) {
        return;
    }
    g_budget.spareBytes += bytes;
    g_budget.used += g_budget.spareBytes / kBytesPerInstruction;
    g_budget.spareBytes %= kBytesPerInstruction;
    CheckLimits(alloc.state);
}

void* LimitedAlloc(void* ud, void* ptr, std::size_t oldSize, std::size_t newSize) {
    auto* alloc = static_cast<AllocState*>(ud);
    const std::size_t old = (ptr != nullptr) ? oldSize : 0;
    if (newSize == 0) {
        std::free(ptr);
        alloc->bytes -= old;
        return nullptr;
    }
    const std::size_t held = alloc->bytes - old;
    if (newSize > kMemoryBudget || held > kMemoryBudget - newSize) {
        return nullptr;  // Lua raises "not enough memory"
    }
    void* grown = std::realloc(ptr, newSize);
    if (grown != nullptr) {
        alloc->bytes = held + newSize;
        if (newSize > old) {
            ChargeAllocation(*alloc, newSize - old);
        }
    }
    return grown;
}

template <typename Call>
int RunBudgeted(lua_State* state, std::uint64_t budget, const Call& call) {
    if (g_budget.depth == 0) {
        g_budget.used = 0;
        g_budget.limit = budget;
        g_budget.lastHook = Clock::now();
        const std::uint64_t nanoseconds = budget > kLongestCallNanoseconds / kNanosecondsPerInstruction
                                              ? kLongestCallNanoseconds
                                              : budget * kNanosecondsPerInstruction;
        g_budget.deadline = g_budget.lastHook + std::chrono::nanoseconds(nanoseconds);
        g_budget.spareBytes = 0;
        g_budget.ending = nullptr;
    }
    ++g_budget.depth;
    const int status = call();
    --g_budget.depth;
    if (g_budget.depth == 0) {
        g_budget.lastCost = g_budget.used;
    }
    if (g_budget.depth == 0 && (g_budget.ending != nullptr || g_budget.step != kHookStep)) {
        g_budget.ending = nullptr;
        g_budget.step = kHookStep;
        lua_sethook(state, BudgetHook, LUA_MASKCOUNT, kHookStep);
    }
    return status;
}

}  // namespace

lua_State* NewBudgetedState() {
    // 64-bit LuaJIT builds without GC64 refuse a custom allocator (null).
    auto* alloc = new AllocState;
    if (lua_State* state = lua_newstate(LimitedAlloc, alloc)) {
        alloc->state = state;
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

int BudgetedPCall(lua_State* state, int args, int results, std::uint64_t budget) {
    return RunBudgeted(state, budget, [&] { return lua_pcall(state, args, results, 0); });
}

void ChargeBudget(lua_State* state, std::uint64_t instructions) {
    if (g_budget.depth == 0 || g_budget.ending != nullptr) {
        return;
    }
    g_budget.used += instructions;
    CheckLimits(state);
    if (g_budget.ending == nullptr && Clock::now() > g_budget.deadline) {
        EndCall(state, kTimeExceeded);
    }
}

void ChargeBudgetOrRaise(lua_State* state, std::uint64_t instructions) {
    ChargeBudget(state, instructions);
    if (g_budget.ending != nullptr) {
        luaL_error(state, "%s", g_budget.ending);
    }
}

bool IsCallEnding() { return g_budget.ending != nullptr; }

std::uint64_t LastCallCost() { return g_budget.lastCost; }

StopRequestsIgnored::StopRequestsIgnored() { ++g_budget.stopIgnored; }

StopRequestsIgnored::~StopRequestsIgnored() { --g_budget.stopIgnored; }

}  // namespace kavo::scripting
