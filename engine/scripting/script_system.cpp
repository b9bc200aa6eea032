#include "engine/scripting/script_system.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/physics_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/files/vfs.h"
#include "engine/core/log.h"
#include "engine/scripting/lua_engine.h"
#include "engine/scripting/private/lua_budget.h"
#include "engine/scripting/private/lua_log.h"
#include "engine/scripting/private/lua_module_state.h"

namespace kavo::scripting {
namespace {

struct RunningScript {
    EntityID entity;
    std::uint32_t instance = 0;
};

struct FailedScript {
    std::string path;
    std::int64_t stamp = 0;
};

struct TriggerEvent {
    EntityID trigger;
    EntityID other;
    std::uint32_t instance = 0;
    bool enter = false;
};

struct Box {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

struct SystemState {
    LuaEngine* lua = nullptr;
    double clock = 0.0;
    std::unordered_map<EntityID, RunningScript> running;
    std::unordered_map<EntityID, FailedScript> failed;
    std::unordered_map<EntityID, std::vector<EntityID>> triggerContacts;
};

SystemState& State() {
    static SystemState state;
    return state;
}

bool LuaReady() {
    const LuaEngine* lua = State().lua;
    return lua != nullptr && lua->IsInitialized();
}

std::string PathOf(const core::Script& script) {
    return std::string(script.path, strnlen(script.path, sizeof(script.path)));
}

void StopScript(const RunningScript& script) {
    CallScriptOnDestroy(script.instance, script.entity);
    ReleaseScriptInstance(script.instance);
}

// Reads, compiles and caches the chunk for `path`; the registry reference or
// nothing after logging why.
std::optional<int> CompileScript(LuaEngine& lua, const std::string& path, std::int64_t stamp) {
    LuaEngine::Impl& impl = *lua.GetImpl();
    // The size is checked before anything is read, and the read stops at the
    // cap: a huge file (or one that grows, or a pipe) never stalls the frame.
    std::string refusal;
    const std::optional<std::vector<std::uint8_t>> bytes =
        core::VFS::Get().ReadFile(path, core::VfsPathSource::Content, kMaxScriptFileBytes, &refusal);
    if (!bytes) {
        lua.SetLastError("Failed to read script: " + path + (refusal.empty() ? "" : " (" + refusal + ")"));
        core::Log(core::LogLevel::Error, "Scripting", "{}", lua.GetLastError());
        return std::nullopt;
    }
    // Text only: precompiled bytecode runs unverified. Compiling and keeping
    // the chunk allocate in the state: protected, so a full heap is this
    // script's error.
    int ref = LUA_NOREF;
    std::string error;
    const int previous = impl.chunks.count(path) != 0 ? impl.chunks[path].ref : LUA_NOREF;
    const int status = RunProtected(impl.state, [&](lua_State* state) {
        if (luaL_loadbufferx(state, reinterpret_cast<const char*>(bytes->data()), bytes->size(), path.c_str(), "t") !=
            0) {
            error = ErrorText(state, -1);
            return;
        }
        ref = luaL_ref(state, LUA_REGISTRYINDEX);
        if (previous != LUA_NOREF) {
            luaL_unref(state, LUA_REGISTRYINDEX, previous);
        }
    });
    if (status != 0) {
        error = ErrorText(impl.state, -1);
        lua_pop(impl.state, 1);
    }
    if (ref == LUA_NOREF) {
        lua.SetLastError(error);
        ReportErrorLine(fmt::format("Script error in '{}': {}", path, error));
        return std::nullopt;
    }
    impl.chunks[path] = CachedChunk{ref, stamp};
    return ref;
}

int StartScript(LuaEngine& lua, const std::string& path, std::int64_t stamp) {
    LuaEngine::Impl& impl = *lua.GetImpl();
    std::optional<int> chunk;
    // A cached chunk is reused while its file is unchanged; a loose file
    // written since is read and compiled again.
    if (const auto it = impl.chunks.find(path); it != impl.chunks.end() && it->second.stamp == stamp) {
        chunk = it->second.ref;
    } else {
        chunk = CompileScript(lua, path, stamp);
    }
    if (!chunk) {
        return -1;
    }
    std::string error;
    const int instance = impl.CreateInstance(*chunk, path, error);
    if (instance < 0) {
        lua.SetLastError(error);
    }
    return instance;
}

void ScriptInit(core::World& world, double /*dt*/) {
    if (!LuaReady()) {
        return;
    }
    SystemState& state = State();
    std::vector<EntityID> candidates;
    world.ForEach<core::Script>([&](EntityID id, core::Script& script) {
        if (!script.initialized && script.enabled && script.path[0] != '\0') {
            candidates.push_back(id);
        }
    });
    for (const EntityID id : candidates) {
        // An earlier OnCreate may have shut the Lua engine or removed the entity.
        if (!LuaReady() || !world.IsAlive(id) || !world.HasComponent<core::Script>(id)) {
            continue;
        }
        const std::string path = PathOf(*world.GetComponent<core::Script>(id));
        const std::int64_t stamp = ScriptFileStamp(path);
        if (const auto it = state.failed.find(id); it != state.failed.end()) {
            if (it->second.path == path && it->second.stamp == stamp) {
                continue;
            }
            state.failed.erase(it);
        }
        const int instance = StartScript(*state.lua, path, stamp);
        core::Script* script = world.GetComponent<core::Script>(id);
        if (instance < 0) {
            state.failed[id] = FailedScript{path, stamp};
            continue;
        }
        if (script == nullptr) {
            ReleaseScriptInstance(static_cast<std::uint32_t>(instance));
            continue;
        }
        script->instance = instance;
        script->initialized = true;
        state.running[id] = RunningScript{id, static_cast<std::uint32_t>(instance)};
        CallScriptOnCreate(static_cast<std::uint32_t>(instance), id);
    }
}

Box BoxOf(const Transform& transform, const core::RigidBody& body) {
    glm::vec3 half(0.5f);
    switch (body.shape.kind) {
        case 0:
            half = glm::vec3(body.shape.radius);
            break;
        case 1:
            half = body.shape.halfExtents;
            break;
        case 2:
            half = glm::vec3(body.shape.capsuleRadius, body.shape.capsuleRadius + body.shape.halfHeight,
                             body.shape.capsuleRadius);
            break;
        default:
            break;
    }
    return Box{transform.position - half, transform.position + half};
}

bool Overlap(const Box& a, const Box& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

std::vector<TriggerEvent> TriggerPass(core::World& world) {
    struct Trigger {
        EntityID id;
        Box box;
        std::uint32_t instance = 0;
    };
    struct Body {
        EntityID id;
        Box box;
    };
    std::vector<Trigger> triggers;
    std::vector<Body> bodies;
    world.ForEach<core::RigidBody, Transform>([&](EntityID id, core::RigidBody& body, Transform& transform) {
        const Box box = BoxOf(transform, body);
        if (!body.isTrigger) {
            bodies.push_back(Body{id, box});
            return;
        }
        const core::Script* script = world.GetComponent<core::Script>(id);
        if (script != nullptr && script->initialized && script->enabled && script->instance >= 0) {
            triggers.push_back(Trigger{id, box, static_cast<std::uint32_t>(script->instance)});
        }
    });

    SystemState& state = State();
    std::vector<TriggerEvent> events;
    std::unordered_map<EntityID, std::vector<EntityID>> contacts;
    static const std::vector<EntityID> kNone;
    for (const Trigger& trigger : triggers) {
        std::vector<EntityID>& now = contacts[trigger.id];
        for (const Body& body : bodies) {
            if (Overlap(trigger.box, body.box)) {
                now.push_back(body.id);
            }
        }
        const auto old = state.triggerContacts.find(trigger.id);
        const std::vector<EntityID>& before = old != state.triggerContacts.end() ? old->second : kNone;
        for (const EntityID other : now) {
            if (std::find(before.begin(), before.end(), other) == before.end()) {
                events.push_back(TriggerEvent{trigger.id, other, trigger.instance, true});
            }
        }
        for (const EntityID other : before) {
            if (std::find(now.begin(), now.end(), other) == now.end() && world.IsAlive(other)) {
                events.push_back(TriggerEvent{trigger.id, other, trigger.instance, false});
            }
        }
    }
    state.triggerContacts = std::move(contacts);
    return events;
}

void DispatchTriggerEvent(core::World& world, const TriggerEvent& event) {
    if (!world.IsAlive(event.trigger) || !LuaReady()) {
        return;
    }
    CallScriptOnTrigger(event.instance, event.enter, event.trigger, event.other);
}

// Started, enabled scripts with an instance, in archetype and row order.
std::vector<RunningScript> CollectRunningScripts(core::World& world) {
    std::vector<RunningScript> scripts;
    world.ForEach<core::Script>([&](EntityID id, core::Script& script) {
        if (script.initialized && script.enabled && script.instance != -1) {
            scripts.push_back(RunningScript{id, static_cast<std::uint32_t>(script.instance)});
        }
    });
    return scripts;
}

void ScriptUpdate(core::World& world, double dt) {
    if (!LuaReady()) {
        return;
    }
    SystemState& state = State();
    state.clock += dt;
    Module().clock = state.clock;

    std::vector<RunningScript> stopping;
    for (const auto& [id, script] : state.running) {
        const core::Script* component = world.IsAlive(id) ? world.GetComponent<core::Script>(id) : nullptr;
        if (component == nullptr || !component->initialized ||
            component->instance != static_cast<std::int32_t>(script.instance)) {
            stopping.push_back(script);
        }
    }
    for (const RunningScript& script : stopping) {
        state.running.erase(script.entity);
        StopScript(script);
    }

    for (auto it = state.failed.begin(); it != state.failed.end();) {
        it = world.IsAlive(it->first) ? std::next(it) : state.failed.erase(it);
    }

    for (const RunningScript& script : CollectRunningScripts(world)) {
        if (world.IsAlive(script.entity)) {
            CallScriptOnUpdate(script.instance, script.entity, dt);
        }
    }

    for (const TriggerEvent& event : TriggerPass(world)) {
        DispatchTriggerEvent(world, event);
    }
}

}  // namespace

std::int64_t ScriptFileStamp(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path relative(path);
    if (path.empty() || relative.is_absolute() ||
        std::any_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; })) {
        return 0;
    }
    const std::string& root = core::VFS::Get().RootDirectory();
    const fs::path loose = root.empty() ? relative : fs::path(root) / relative;
    std::error_code error;
    if (!fs::is_regular_file(loose, error)) {
        return 0;
    }
    const fs::file_time_type written = fs::last_write_time(loose, error);
    if (error) {
        return 0;
    }
    return static_cast<std::int64_t>(written.time_since_epoch().count());
}

namespace script_system {

void Register(core::World& world, LuaEngine& lua) {
    SystemState& state = State();
    state.lua = &lua;
    state.clock = 0.0;
    state.running.clear();
    state.failed.clear();
    state.triggerContacts.clear();
    world.AddSystem(core::SystemDescriptor{"ScriptInit", 0, -20, ScriptInit});
    world.AddSystem(core::SystemDescriptor{"ScriptUpdate", 1, 50, ScriptUpdate});
    core::Log(core::LogLevel::Info, "Scripting", "Script system registered with ECS world");
}

void StopAllScripts() {
    SystemState& state = State();
    if (LuaReady()) {
        // The scripts' last word runs under its budget even when a signal
        // is what shuts the engine down.
        const StopRequestsIgnored lastWord;
        // Copied first: an OnDestroy may destroy entities but never start scripts.
        std::vector<RunningScript> running;
        for (const auto& [id, script] : state.running) {
            running.push_back(script);
        }
        for (const RunningScript& script : running) {
            StopScript(script);
        }
    }
    state.running.clear();
    state.failed.clear();
    state.triggerContacts.clear();
    state.lua = nullptr;
}

std::size_t RunningScriptCount() { return State().running.size(); }

}  // namespace script_system
}  // namespace kavo::scripting
