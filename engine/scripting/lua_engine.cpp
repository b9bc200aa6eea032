/*
 * Runs script instances in a Lua state and contains their errors. CreateInstance runs a compiled
 * chunk and keeps the table it returns; the CallScript functions look the instance up by number in
 * the active engine and call a named function of that table under an instruction budget, returning
 * the cost. World, physics, audio, input and host are held once in Module(), shared by all
 * engines, and cleared when the last one shuts down. Initialize must succeed before an instance
 * can be found, and ReleaseScriptInstance ends one.
 */
#include "engine/scripting/lua_engine.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "engine/core/log.h"
#include "engine/scripting/private/lua_budget.h"
#include "engine/scripting/private/lua_entity.h"
#include "engine/scripting/private/lua_log.h"
#include "engine/scripting/private/lua_module_state.h"
#include "engine/scripting/private/lua_ref.h"
#include "engine/scripting/private/lua_sandbox.h"

namespace kavo::scripting {
namespace {

bool g_simulateFailure = false;

static_assert(kScriptCallBudget == kInstructionBudget);

// One call of a script callback: the instance table, the callback's name and
// its arguments.
struct CallbackCall {
    int tableRef = LUA_NOREF;
    const char* name = nullptr;
    EntityID entities[2];
    int entityCount = 1;
    // Null leaves the number argument out; otherwise it must stay valid until the call returns.
    const double* dt = nullptr;
};

// Reads the callback from the instance table (a metatable's __index may run
// and fail or loop: protected like the call) and calls it when it is a
// function. Argument 1 is the CallbackCall.
int RunCallback(lua_State* state) {
    const auto* call = static_cast<const CallbackCall*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    lua_rawgeti(state, LUA_REGISTRYINDEX, call->tableRef);
    lua_getfield(state, 1, call->name);
    // A missing callback counts as success, so a script defines just the ones it needs.
    if (!lua_isfunction(state, -1)) {
        return 0;
    }
    for (int i = 0; i < call->entityCount; ++i) {
        PushEntity(state, call->entities[i]);
    }
    if (call->dt != nullptr) {
        lua_pushnumber(state, *call->dt);
    }
    // The table itself is not passed: OnUpdate gets (entity, dt), 2 arguments, and OnTriggerEnter
    // gets (trigger, other), also 2.
    lua_call(state, call->entityCount + (call->dt != nullptr ? 1 : 0), 0);
    return 0;
}

// Runs a compiled chunk in a new script environment and keeps the table it
// returns. Argument 1 is the StartCall.
struct StartCall {
    int chunkRef = LUA_NOREF;
    int tableRef = LUA_NOREF;
};

int StartInstance(lua_State* state) {
    auto* start = static_cast<StartCall*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    lua_rawgeti(state, LUA_REGISTRYINDEX, start->chunkRef);
    PushScriptEnvironment(state);
    // Closures the chunk makes keep this environment; the cached chunk gets
    // the next instance's one when it runs again.
    lua_setfenv(state, 1);
    lua_call(state, 0, 1);
    // A chunk that returns no table still starts; its tableRef stays LUA_NOREF and CallInstance
    // skips it.
    if (lua_istable(state, -1)) {
        start->tableRef = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    return 0;
}

// Only the active engine is searched. The pointer goes into the instance map and must not be used
// after a script ran, since the entry may have been erased by then.
ScriptInstance* FindInstance(std::uint32_t id) {
    LuaEngine* engine = Module().active;
    if (engine == nullptr || !engine->IsInitialized() || engine->GetImpl() == nullptr) {
        return nullptr;
    }
    auto& instances = engine->GetImpl()->instances;
    const auto it = instances.find(id);
    return it == instances.end() ? nullptr : &it->second;
}

std::uint64_t CallInstance(std::uint32_t id, CallbackCall call, std::uint64_t budget) {
    ScriptInstance* instance = FindInstance(id);
    if (instance == nullptr || instance->tableRef == LUA_NOREF) {
        return 0;
    }
    LuaEngine::Impl& impl = *Module().active->GetImpl();
    lua_State* state = impl.state;
    call.tableRef = instance->tableRef;
    const MemoryOwnerScope owner(state, instance->owner);
    lua_rawgeti(state, LUA_REGISTRYINDEX, impl.callbackRef);
    lua_pushlightuserdata(state, &call);
    const int status = BudgetedPCall(state, 1, 0, std::min(budget, kInstructionBudget));
    // Taken before the error is handled, so that a failed call reports its cost too.
    const std::uint64_t cost = LastCallCost();
    if (status != 0) {
        // Copied before the pop, after which Lua may collect the string.
        std::string message = ErrorText(state, -1);
        lua_pop(state, 1);
        Module().active->SetLastError(message);
        // The call may have released instances; look it up again.
        if (ScriptInstance* again = FindInstance(id)) {
            ReportScriptError(*again, call.name, message);
        }
    }
    return cost;
}

}  // namespace

ModuleState& Module() {
    static ModuleState state;
    return state;
}

// 0 means the state is not live. A new state can reuse a closed one's address, and the differing
// number tells them apart.
std::uint64_t LiveGeneration(lua_State* state) {
    const auto& live = Module().liveStates;
    const auto it = live.find(state);
    return it == live.end() ? 0 : it->second;
}

std::optional<std::string> TextOf(lua_State* state, int index) {
    switch (lua_type(state, index)) {
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* text = lua_tolstring(state, index, &length);
            return std::string(text, length);
        }
        case LUA_TNUMBER:
            // As Lua writes numbers; lua_tostring would turn the value into a
            // string in place, which allocates outside any protected call.
            return fmt::format("{:.14g}", lua_tonumber(state, index));
        default:
            return std::nullopt;
    }
}

std::string ErrorText(lua_State* state, int index) {
    if (lua_type(state, index) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        // At most one byte over the limit is copied, which stays inside the string as it is longer
        // than the limit. A text 10 bytes over ends in "[cut: 10 more bytes]".
        if (length > kMaxErrorTextBytes) {
            // Kept per script (the last error) and per menu callback: only
            // what a log line can show, however long the script made it.
            return CutText(std::string(text, kMaxErrorTextBytes + 1), kMaxErrorTextBytes) +
                   fmt::format(" [cut: {} more bytes]", length - kMaxErrorTextBytes);
        }
        return std::string(text, length);
    }
    if (std::optional<std::string> text = TextOf(state, index)) {
        return std::move(*text);
    }
    // Only the type is named; calling a __tostring here would run script code outside a protected
    // call.
    return fmt::format("(error object is a {} value)", luaL_typename(state, index));
}

void ReportScriptError(ScriptInstance& instance, const char* callback, const std::string& message) {
    // A callback failing the same way each frame is logged once. Only the last message is
    // compared, so A, B, A gives three lines.
    if (message == instance.lastError) {
        return;
    }
    instance.lastError = message;
    ReportErrorLine(fmt::format("{} error in '{}': {}", callback, instance.path, message));
}

// The work starts on an empty stack and must hand results back through its captures, as lua_cpcall
// discards return values. On a non-zero status the error value is left on the stack for the caller
// to pop.
int RunProtected(lua_State* state, const std::function<void(lua_State*)>& work) {
    return lua_cpcall(
        state,
        [](lua_State* s) -> int {
            const auto* run = static_cast<const std::function<void(lua_State*)>*>(lua_touserdata(s, 1));
            lua_pop(s, 1);
            (*run)(s);
            return 0;
        },
        const_cast<std::function<void(lua_State*)>*>(&work));
}

void UnrefProtected(lua_State* state, int ref) {
    if (RunProtected(state, [ref](lua_State* s) { luaL_unref(s, LUA_REGISTRYINDEX, ref); }) != 0) {
        lua_pop(state, 1);
    }
}

void SetScriptHost(const ScriptHost& host) {
    ScriptHost& mine = Module().host;
    if (&host == &mine) {
        return;
    }
    mine = host;
}

int LuaEngine::Impl::CreateInstance(int chunkRef, const std::string& path, std::string& error, bool log) {
    // The number is taken first: the new environment's memory is charged to
    // it from the start. A failed start leaves it unused.
    const std::uint32_t id = nextInstance++;
    // Instance 0 is charged to owner 1, instance 5 to owner 6.
    const MemoryOwner owner = id + 1;  // 0 is the engine's own
    StartCall start;
    start.chunkRef = chunkRef;
    int status = 0;
    {
        const MemoryOwnerScope charged(state, owner);
        lua_rawgeti(state, LUA_REGISTRYINDEX, startRef);
        lua_pushlightuserdata(state, &start);
        // No results are asked for: the table's reference comes back in start, which outlives the
        // call.
        status = BudgetedPCall(state, 1, 0);
    }
    if (status != 0) {
        error = ErrorText(state, -1);
        lua_pop(state, 1);
        if (start.tableRef != LUA_NOREF) {
            UnrefProtected(state, start.tableRef);
        }
        // Nothing was added to instances, so the failed start's owner must be released here;
        // ReleaseScriptInstance would not find it.
        ReleaseMemoryOwner(state, owner);
        if (log) {
            ReportErrorLine(fmt::format("Script error in '{}': {}", path, error));
        }
        return -1;
    }
    instances[id] = ScriptInstance{path, start.tableRef, {}, owner};
    return static_cast<int>(id);
}

LuaEngine::LuaEngine() = default;

LuaEngine::~LuaEngine() { Shutdown(); }

void LuaEngine::SimulateStateFailure(bool fail) { g_simulateFailure = fail; }

bool LuaEngine::Initialize() {
    if (m_initialized) {
        return true;
    }
    m_impl = std::make_unique<Impl>();
    lua_State* state = g_simulateFailure ? nullptr : NewBudgetedState();
    if (state == nullptr) {
        m_lastError = "Failed to create Lua state";
        return false;
    }
    m_impl->state = state;
    ModuleState& module = Module();
    Impl& impl = *m_impl;
    // Everything that allocates in the state runs protected, so even a
    // state that cannot get its first bytes fails here with an error.
    const int status = RunProtected(state, [&impl](lua_State* s) {
        luaL_openlibs(s);
        // Coroutines have their own lua_State, so the main one is kept where code running in a
        // coroutine can look it up.
        lua_pushlightuserdata(s, s);
        lua_setfield(s, LUA_REGISTRYINDEX, "kavo.mainState");
        lua_pushcfunction(s, PrepareSandbox);
        lua_call(s, 0, 0);
        // Kept as registry references so that later calls can fetch the functions with
        // lua_rawgeti, which allocates nothing, before the protected call begins.
        lua_pushcfunction(s, StartInstance);
        impl.startRef = luaL_ref(s, LUA_REGISTRYINDEX);
        lua_pushcfunction(s, RunCallback);
        impl.callbackRef = luaL_ref(s, LUA_REGISTRYINDEX);
    });
    if (status != 0) {
        // The text must be read before the state closes, which frees the error value.
        m_lastError = ErrorText(state, -1);
        CloseBudgetedState(state);
        m_impl.reset();
        return false;
    }
    module.liveStates[state] = ++module.generation;
    InstallBudget(state);

    m_initialized = true;
    ++module.liveEngines;
    module.active = this;
    core::Log(core::LogLevel::Info, "Scripting", "Lua scripting engine initialized");
    return true;
}

void LuaEngine::Shutdown() {
    if (!m_initialized) {
        return;
    }
    ModuleState& module = Module();
    if (m_impl && m_impl->state != nullptr) {
        // Removed before closing so that finalizers run by the close already find generation 0.
        module.liveStates.erase(m_impl->state);
        CloseBudgetedState(m_impl->state);
    }
    m_impl.reset();
    FlushScriptLogDrops();
    --module.liveEngines;
    m_initialized = false;
    if (module.active == this) {
        module.active = nullptr;
    }
    // StopScriptMusic runs while module.audio is still set. The pointers are borrowed, so they are
    // only forgotten, not deleted.
    if (module.liveEngines == 0) {
        module.world = nullptr;
        module.physics = nullptr;
        StopScriptMusic();
        module.audio = nullptr;
        module.input = nullptr;
        SetScriptHost(ScriptHost{});
        module.soundCache.clear();
        module.clock = 0.0;
        module.menuFrame.reset();
    }
}

void LuaEngine::SetWorld(core::World* world) { Module().world = world; }
void LuaEngine::SetPhysicsWorld(physics::PhysicsWorld* physics) { Module().physics = physics; }
void LuaEngine::SetInput(core::InputSystem* input) { Module().input = input; }

void LuaEngine::SetAudioEngine(audio::AudioEngine* audio) {
    ModuleState& module = Module();
    // Sounds cached for one audio engine are not carried over to another; setting the same one
    // again keeps them.
    if (audio != module.audio) {
        module.soundCache.clear();
    }
    module.audio = audio;
}

// The second entity slot stays unused as the count is 1. An unknown instance costs 0.
std::uint64_t CallScriptOnCreate(std::uint32_t instance, EntityID entity, std::uint64_t budget) {
    return CallInstance(instance, CallbackCall{LUA_NOREF, "OnCreate", {entity, {}}, 1, nullptr}, budget);
}

std::uint64_t CallScriptOnUpdate(std::uint32_t instance, EntityID entity, double dt, std::uint64_t budget) {
    return CallInstance(instance, CallbackCall{LUA_NOREF, "OnUpdate", {entity, {}}, 1, &dt}, budget);
}

std::uint64_t CallScriptOnDestroy(std::uint32_t instance, EntityID entity, std::uint64_t budget) {
    return CallInstance(instance, CallbackCall{LUA_NOREF, "OnDestroy", {entity, {}}, 1, nullptr}, budget);
}

std::uint64_t CallScriptOnTrigger(std::uint32_t instance, bool enter, EntityID trigger, EntityID other,
                                  std::uint64_t budget) {
    return CallInstance(
        instance, CallbackCall{LUA_NOREF, enter ? "OnTriggerEnter" : "OnTriggerExit", {trigger, other}, 2, nullptr},
        budget);
}

void SetScriptMenuFrame(std::uint64_t frame) { Module().menuFrame = frame; }

// An unknown or already released number is ignored. The map entry goes last, because found points
// into it and its owner is still needed after the table is let go.
void ReleaseScriptInstance(std::uint32_t instance) {
    ScriptInstance* found = FindInstance(instance);
    if (found == nullptr) {
        return;
    }
    LuaEngine::Impl* impl = Module().active->GetImpl();
    if (found->tableRef != LUA_NOREF) {
        UnrefProtected(impl->state, found->tableRef);
    }
    ReleaseMemoryOwner(impl->state, found->owner);
    impl->instances.erase(instance);
}

}  // namespace kavo::scripting
