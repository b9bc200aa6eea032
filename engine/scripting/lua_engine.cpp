#include "engine/scripting/lua_engine.h"

#include <cstdio>
#include <utility>

#include "engine/core/log.h"
#include "engine/scripting/private/lua_api_table.h"
#include "engine/scripting/private/lua_budget.h"
#include "engine/scripting/private/lua_entity.h"
#include "engine/scripting/private/lua_module_state.h"

namespace kavo::scripting {
namespace {

bool g_simulateFailure = false;

// The sandbox keeps text chunks only: LuaJIT runs loaded bytecode unverified,
// so `load`/`loadstring` are forced to text mode and `string.dump` is gone.
constexpr const char* kSandboxScript = R"(
local rawload = load
load = function(chunk, name, mode, env)
  local f, err = rawload(chunk, name, "t")
  if f and env ~= nil then setfenv(f, env) end
  return f, err
end
loadstring = function(s, name) return rawload(s, name, "t") end
string.dump = nil
jit = nil
package.loaded.jit = nil
package.loaded["jit.opt"] = nil
)";

ScriptInstance* FindInstance(std::uint32_t id) {
    LuaEngine* engine = Module().active;
    if (engine == nullptr || !engine->IsInitialized() || engine->GetImpl() == nullptr) {
        return nullptr;
    }
    auto& instances = engine->GetImpl()->instances;
    const auto it = instances.find(id);
    return it == instances.end() ? nullptr : &it->second;
}

// Pushes the instance table and its function `name`; false (nothing left on
// the stack) when the instance has no table or no such function.
bool PushCallback(lua_State* state, const ScriptInstance& instance, const char* name) {
    if (instance.tableRef == LUA_NOREF) {
        return false;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, instance.tableRef);
    lua_getfield(state, -1, name);
    if (!lua_isfunction(state, -1)) {
        lua_pop(state, 2);
        return false;
    }
    return true;
}

void CallInstance(std::uint32_t id, const char* name, EntityID entity, const double* dt) {
    ScriptInstance* instance = FindInstance(id);
    if (instance == nullptr) {
        return;
    }
    lua_State* state = Module().active->GetImpl()->state;
    if (!PushCallback(state, *instance, name)) {
        return;
    }
    PushEntity(state, entity);
    if (dt != nullptr) {
        lua_pushnumber(state, *dt);
    }
    if (BudgetedPCall(state, dt != nullptr ? 2 : 1, 0) != 0) {
        std::string message = ErrorText(state, -1);
        lua_pop(state, 1);
        Module().active->SetLastError(message);
        // The call may have released instances; look it up again.
        if (ScriptInstance* again = FindInstance(id)) {
            ReportScriptError(*again, name, message);
        }
    }
    lua_pop(state, 1);
}

}  // namespace

ModuleState& Module() {
    static ModuleState state;
    return state;
}

std::uint64_t LiveGeneration(lua_State* state) {
    const auto& live = Module().liveStates;
    const auto it = live.find(state);
    return it == live.end() ? 0 : it->second;
}

std::string ErrorText(lua_State* state, int index) {
    if (const char* text = lua_tostring(state, index)) {
        return text;
    }
    return fmt::format("(error object is a {} value)", luaL_typename(state, index));
}

void ReportScriptError(ScriptInstance& instance, const char* callback, const std::string& message) {
    if (message == instance.lastError) {
        return;
    }
    instance.lastError = message;
    core::Log(core::LogLevel::Error, "Scripting", "{} error in '{}': {}", callback, instance.path, message);
}

void SetScriptHost(const ScriptHost& host) {
    ScriptHost& mine = Module().host;
    if (&host == &mine) {
        return;
    }
    mine = host;
}

int LuaEngine::Impl::CreateInstance(int chunkRef, const std::string& path, std::string& error) {
    lua_rawgeti(state, LUA_REGISTRYINDEX, chunkRef);
    if (BudgetedPCall(state, 0, 1) != 0) {
        error = ErrorText(state, -1);
        lua_pop(state, 1);
        core::Log(core::LogLevel::Error, "Scripting", "Script error in '{}': {}", path, error);
        return -1;
    }
    int tableRef = LUA_NOREF;
    if (lua_istable(state, -1)) {
        tableRef = luaL_ref(state, LUA_REGISTRYINDEX);
    } else {
        lua_pop(state, 1);
    }
    const std::uint32_t id = nextInstance++;
    instances[id] = ScriptInstance{path, tableRef, {}};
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
    luaL_openlibs(state);
    ModuleState& module = Module();
    module.liveStates[state] = ++module.generation;
    lua_pushlightuserdata(state, state);
    lua_setfield(state, LUA_REGISTRYINDEX, "kavo.mainState");

    // Runs before the globals below go, while `package` still exists.
    if (luaL_loadbuffer(state, kSandboxScript, std::char_traits<char>::length(kSandboxScript), "=sandbox") != 0 ||
        lua_pcall(state, 0, 0, 0) != 0) {
        m_lastError = ErrorText(state, -1);
        module.liveStates.erase(state);
        CloseBudgetedState(state);
        m_impl.reset();
        return false;
    }
    for (const char* name : {"os", "io", "loadfile", "dofile", "require", "package", "debug"}) {
        lua_pushnil(state);
        lua_setglobal(state, name);
    }
    InstallBudget(state);

    lua_createtable(state, 0, 0);
    for (const KavoFunction& function : KavoFunctions()) {
        lua_pushcclosure(state, function.function, 0);
        lua_setfield(state, -2, function.name);
    }
    lua_setglobal(state, "kavo");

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
        module.liveStates.erase(m_impl->state);
        CloseBudgetedState(m_impl->state);
    }
    m_impl.reset();
    --module.liveEngines;
    m_initialized = false;
    if (module.active == this) {
        module.active = nullptr;
    }
    if (module.liveEngines == 0) {
        module.world = nullptr;
        module.physics = nullptr;
        StopScriptMusic();
        module.audio = nullptr;
        module.input = nullptr;
        SetScriptHost(ScriptHost{});
        module.soundCache.clear();
        module.clock = 0.0;
    }
}

void LuaEngine::SetWorld(core::World* world) { Module().world = world; }
void LuaEngine::SetPhysicsWorld(physics::PhysicsWorld* physics) { Module().physics = physics; }
void LuaEngine::SetInput(core::InputSystem* input) { Module().input = input; }

void LuaEngine::SetAudioEngine(audio::AudioEngine* audio) {
    ModuleState& module = Module();
    if (audio != module.audio) {
        module.soundCache.clear();
    }
    module.audio = audio;
}

void CallScriptOnCreate(std::uint32_t instance, EntityID entity) { CallInstance(instance, "OnCreate", entity, nullptr); }

void CallScriptOnUpdate(std::uint32_t instance, EntityID entity, double dt) {
    CallInstance(instance, "OnUpdate", entity, &dt);
}

void CallScriptOnDestroy(std::uint32_t instance, EntityID entity) {
    CallInstance(instance, "OnDestroy", entity, nullptr);
}

void ReleaseScriptInstance(std::uint32_t instance) {
    ScriptInstance* found = FindInstance(instance);
    if (found == nullptr) {
        return;
    }
    LuaEngine::Impl* impl = Module().active->GetImpl();
    if (found->tableRef != LUA_NOREF) {
        luaL_unref(impl->state, LUA_REGISTRYINDEX, found->tableRef);
    }
    impl->instances.erase(instance);
}

}  // namespace kavo::scripting
