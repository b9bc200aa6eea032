#include "engine/scripting/private/lua_budget.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <unordered_map>

#include <sys/resource.h>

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
    std::uint64_t callNumber = 0;  // outermost calls begun
    std::uintptr_t stackBase = 0;  // the C stack where the outermost call began
};

Budget g_budget;

// What one owner holds. An owner whose script has gone keeps its record
// until the last of its blocks is freed.
struct OwnerAccount {
    std::size_t bytes = 0;
    std::size_t collectAbove = 0;  // the hook collects garbage past this (0: at 3/4 of the share)
    bool released = false;
};

// Every block carries its owner in front of it, so a free credits the owner
// it was charged to whoever runs when the collector frees it. Eight bytes
// keep the block as aligned as Lua needs.
constexpr std::size_t kHeaderBytes = 8;
static_assert(sizeof(MemoryOwner) <= kHeaderBytes);

struct AllocState {
    std::size_t bytes = 0;
    lua_State* state = nullptr;  // the state this allocator serves, once made
    std::size_t limit = kMemoryBudget;
    std::size_t share = kScriptMemoryShare;
    MemoryOwner current = kEngineOwner;
    OwnerAccount* currentAccount = nullptr;  // current's record (the map keeps nodes in place)
    std::unordered_map<MemoryOwner, OwnerAccount> owners;
    bool collectSoon = false;  // an allocation was refused: the hook collects at once
    int nesting = 0;           // C functions calling back into Lua, nested
    std::size_t failFrom = 0;  // a test's refusal of blocks this large (0: none)
};

// The nesting count of a state made without the limiting allocator.
int g_plainStateNesting = 0;

AllocState* AllocOf(lua_State* state);
void CollectForOwner(lua_State* state, AllocState& alloc);
std::size_t CollectThreshold(const AllocState& alloc, const OwnerAccount& account);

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
        if (AllocState* alloc = AllocOf(state)) {
            CollectForOwner(state, *alloc);
        }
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

OwnerAccount& Account(AllocState& alloc, MemoryOwner owner) {
    if (owner == alloc.current && alloc.currentAccount != nullptr) {
        return *alloc.currentAccount;
    }
    OwnerAccount& account = alloc.owners[owner];
    if (owner == alloc.current) {
        alloc.currentAccount = &account;
    }
    return account;
}

void Credit(AllocState& alloc, MemoryOwner owner, std::size_t bytes) {
    if (bytes == 0) {
        return;
    }
    const auto it = alloc.owners.find(owner);
    if (it == alloc.owners.end()) {
        return;
    }
    it->second.bytes -= std::min(bytes, it->second.bytes);
    if (it->second.bytes == 0 && it->second.released) {
        if (alloc.currentAccount == &it->second) {
            alloc.currentAccount = nullptr;
        }
        alloc.owners.erase(it);
    }
}

MemoryOwner& HeaderOf(void* block) { return *static_cast<MemoryOwner*>(block); }

// Asks the hook to collect at the next instruction of the running call (the
// allocator itself may not collect).
void RequestCollect(AllocState& alloc) {
    if (alloc.collectSoon) {
        return;
    }
    alloc.collectSoon = true;
    if (alloc.state != nullptr && g_budget.depth > 0 && g_budget.ending == nullptr) {
        lua_sethook(alloc.state, BudgetHook, LUA_MASKCOUNT, 1);
    }
}

// Lua's allocator. A block that grows or is made is charged to the owner
// running now and refused past the state's limit or that owner's share (Lua
// then raises "not enough memory"); a block that shrinks stays with its
// owner and is never refused, as Lua expects.
void* LimitedAlloc(void* ud, void* ptr, std::size_t oldSize, std::size_t newSize) {
    auto* alloc = static_cast<AllocState*>(ud);
    void* block = ptr != nullptr ? static_cast<char*>(ptr) - kHeaderBytes : nullptr;
    const std::size_t old = (ptr != nullptr) ? oldSize : 0;
    const MemoryOwner was = block != nullptr ? HeaderOf(block) : alloc->current;
    if (newSize == 0) {
        std::free(block);
        alloc->bytes -= old;
        Credit(*alloc, was, old);
        return nullptr;
    }
    if (newSize > old && alloc->failFrom != 0 && newSize >= alloc->failFrom) {
        return nullptr;
    }
    const std::size_t held = alloc->bytes - old;
    if (newSize > old && (newSize > alloc->limit - kHeaderBytes || held > alloc->limit - kHeaderBytes - newSize)) {
        RequestCollect(*alloc);
        return nullptr;  // Lua raises "not enough memory"
    }
    const MemoryOwner owner = newSize <= old ? was : alloc->current;
    if (owner != kEngineOwner && newSize > old) {
        const OwnerAccount& account = Account(*alloc, owner);
        const std::size_t ownerHeld = account.bytes - (owner == was ? std::min(old, account.bytes) : 0);
        if (newSize > alloc->share || ownerHeld > alloc->share - newSize) {
            RequestCollect(*alloc);
            return nullptr;
        }
    }
    void* grown = std::realloc(block, newSize + kHeaderBytes);
    if (grown == nullptr) {
        return nullptr;
    }
    HeaderOf(grown) = owner;
    alloc->bytes = held + newSize;
    if (owner == was && block != nullptr) {
        OwnerAccount& account = Account(*alloc, owner);
        account.bytes = account.bytes - std::min(old, account.bytes) + newSize;
    } else {
        Credit(*alloc, was, old);
        Account(*alloc, owner).bytes += newSize;
    }
    if (newSize > old) {
        ChargeAllocation(*alloc, newSize - old);
        if (owner != kEngineOwner) {
            const OwnerAccount& account = Account(*alloc, owner);
            if (account.bytes > CollectThreshold(*alloc, account)) {
                RequestCollect(*alloc);
            }
        }
    }
    return static_cast<char*>(grown) + kHeaderBytes;
}

// A script near its share gets its garbage collected before it is refused
// for memory it no longer holds: the collector's own pace follows the whole
// state, not one script. Once per eighth of the share it grows, and at once
// after a refusal.
std::size_t CollectThreshold(const AllocState& alloc, const OwnerAccount& account) {
    return std::max(alloc.share / 4 * 3, account.collectAbove);
}

void CollectForOwner(lua_State* state, AllocState& alloc) {
    if (!alloc.collectSoon) {
        if (alloc.current == kEngineOwner) {
            return;
        }
        const OwnerAccount& account = Account(alloc, alloc.current);
        if (account.bytes <= CollectThreshold(alloc, account)) {
            return;
        }
    }
    alloc.collectSoon = false;
    lua_gc(state, LUA_GCCOLLECT, 0);
    if (alloc.current != kEngineOwner) {
        OwnerAccount& after = Account(alloc, alloc.current);
        after.collectAbove = after.bytes + alloc.share / 8;
    }
    if (g_budget.ending == nullptr) {
        lua_sethook(state, BudgetHook, LUA_MASKCOUNT, g_budget.depth > 0 ? g_budget.step : kHookStep);
    }
}

int CollectProtected(lua_State* state) {
    CollectForOwner(state, *static_cast<AllocState*>(lua_touserdata(state, 1)));
    return 0;
}

// The C stack scripts may use: kMaxScriptCStackBytes, or half the stack's
// limit when that is smaller.
std::size_t CStackAllowance() {
    static const std::size_t allowance = [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            return std::min(kMaxScriptCStackBytes, static_cast<std::size_t>(limit.rlim_cur / 2));
        }
        return kMaxScriptCStackBytes;
    }();
    return allowance;
}

// True when the C stack below the outermost call is past the allowance (the
// stack grows down).
bool CStackSpent() {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return g_budget.depth > 0 && g_budget.stackBase > here && g_budget.stackBase - here > CStackAllowance();
}

int& NestingOf(lua_State* state) {
    AllocState* alloc = AllocOf(state);
    return alloc != nullptr ? alloc->nesting : g_plainStateNesting;
}

template <typename Call>
int RunBudgeted(lua_State* state, std::uint64_t budget, const Call& call) {
    int& nesting = NestingOf(state);
    if (g_budget.depth > 0) {
        // A call made from a C function inside another call: one more level
        // of C frames under the Lua code it runs.
        if (nesting >= kMaxCNesting || CStackSpent()) {
            lua_pushstring(state, kCStackOverflow);
            return LUA_ERRRUN;
        }
        ++nesting;
        ++g_budget.depth;
        const int status = call();
        --g_budget.depth;
        --nesting;
        return status;
    }
    nesting = 0;
    g_budget.stackBase = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (AllocState* alloc = AllocOf(state)) {
        // Protected: a full heap can make the collector itself fail (its
        // string table grows), and an error outside a protected call ends
        // the process. The call below then meets the same heap as its own
        // error.
        if (lua_cpcall(state, CollectProtected, alloc) != 0) {
            lua_pop(state, 1);
        }
    }
    ++g_budget.callNumber;
    g_budget.used = 0;
    g_budget.limit = budget;
    g_budget.lastHook = Clock::now();
    const std::uint64_t nanoseconds = budget > kLongestCallNanoseconds / kNanosecondsPerInstruction
                                          ? kLongestCallNanoseconds
                                          : budget * kNanosecondsPerInstruction;
    g_budget.deadline = g_budget.lastHook + std::chrono::nanoseconds(nanoseconds);
    g_budget.spareBytes = 0;
    g_budget.ending = nullptr;
    ++g_budget.depth;
    const int status = call();
    --g_budget.depth;
    g_budget.lastCost = g_budget.used;
    // Back to the usual pace, whatever the call left: an ending, heavy
    // instructions or a collection asked for at the next instruction.
    g_budget.ending = nullptr;
    g_budget.step = kHookStep;
    lua_sethook(state, BudgetHook, LUA_MASKCOUNT, kHookStep);
    return status;
}

AllocState* AllocOf(lua_State* state) {
    void* ud = nullptr;
    return lua_getallocf(state, &ud) == LimitedAlloc ? static_cast<AllocState*>(ud) : nullptr;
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

CNestingLevel::CNestingLevel(lua_State* state) : m_nesting(NestingOf(state)) {
    if (m_nesting >= kMaxCNesting || CStackSpent()) {
        luaL_error(state, "%s", kCStackOverflow);
    }
    ++m_nesting;
}

CNestingLevel::~CNestingLevel() { --m_nesting; }

void NestedCall(lua_State* state, int args, int results) {
    const CNestingLevel level(state);
    lua_call(state, args, results);
}

MemoryOwnerScope::MemoryOwnerScope(lua_State* state, MemoryOwner owner) : m_state(state) {
    if (AllocState* alloc = AllocOf(state)) {
        m_previous = alloc->current;
        alloc->current = owner;
        alloc->currentAccount = nullptr;
    }
}

MemoryOwnerScope::~MemoryOwnerScope() {
    if (AllocState* alloc = AllocOf(m_state)) {
        alloc->current = m_previous;
        alloc->currentAccount = nullptr;
    }
}

MemoryOwner CurrentMemoryOwner(lua_State* state) {
    const AllocState* alloc = AllocOf(state);
    return alloc != nullptr ? alloc->current : kEngineOwner;
}

std::size_t OwnerBytes(lua_State* state, MemoryOwner owner) {
    const AllocState* alloc = AllocOf(state);
    if (alloc == nullptr) {
        return 0;
    }
    const auto it = alloc->owners.find(owner);
    return it == alloc->owners.end() ? 0 : it->second.bytes;
}

void ReleaseMemoryOwner(lua_State* state, MemoryOwner owner) {
    AllocState* alloc = AllocOf(state);
    if (alloc == nullptr || owner == kEngineOwner) {
        return;
    }
    const auto it = alloc->owners.find(owner);
    if (it == alloc->owners.end()) {
        return;
    }
    if (it->second.bytes == 0) {
        if (alloc->currentAccount == &it->second) {
            alloc->currentAccount = nullptr;
        }
        alloc->owners.erase(it);
    } else {
        it->second.released = true;
    }
}

void FailLargeAllocationsForTest(lua_State* state, std::size_t bytes) {
    if (AllocState* alloc = AllocOf(state)) {
        alloc->failFrom = bytes;
    }
}

void SetMemoryLimitsForTest(lua_State* state, std::size_t total, std::size_t share) {
    if (AllocState* alloc = AllocOf(state)) {
        alloc->limit = total;
        alloc->share = share;
    }
}

std::uint64_t LastCallCost() { return g_budget.lastCost; }

std::uint64_t OutermostCallNumber() { return g_budget.callNumber; }

StopRequestsIgnored::StopRequestsIgnored() { ++g_budget.stopIgnored; }

StopRequestsIgnored::~StopRequestsIgnored() { --g_budget.stopIgnored; }

}  // namespace kavo::scripting
