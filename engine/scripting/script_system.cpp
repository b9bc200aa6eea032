#include "engine/scripting/script_system.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/physics_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/files/vfs.h"
#include "engine/core/log.h"
#include "engine/core/stop_request.h"
#include "engine/scripting/lua_engine.h"
#include "engine/scripting/private/lua_budget.h"
#include "engine/scripting/private/lua_log.h"
#include "engine/scripting/private/lua_module_state.h"
#include "engine/scripting/trigger_contacts.h"

namespace kavo::scripting {
namespace {

using Clock = std::chrono::steady_clock;

struct RunningScript {
    EntityID entity;
    std::uint32_t instance = 0;
    std::uint64_t lastCost = 0;      // what its last OnUpdate used, in instructions
    std::uint64_t lastRunFrame = 0;  // the frame of its last OnUpdate (0: none yet)
};

struct FailedScript {
    std::string path;
    std::int64_t stamp = 0;
};

struct SystemState {
    LuaEngine* lua = nullptr;
    double clock = 0.0;
    std::unordered_map<EntityID, RunningScript> running;
    std::unordered_map<EntityID, FailedScript> failed;
    TriggerContacts triggers;
    // The frame's allowances (BeginFrame; each step when frames are not marked).
    bool framesMarked = false;
    std::uint64_t frame = 0;
    std::size_t starts = 0;
    Clock::duration startTime{};
    std::uint64_t callbackLeft = script_system::kFrameCallbackBudget;
    std::size_t callbacks = 0;
    // Scripts an earlier frame had no room to start: they start first.
    std::unordered_set<EntityID> heldStarts;
    // The last start error logged per script file, with the file's stamp.
    std::unordered_map<std::string, std::pair<std::int64_t, std::string>> startErrors;
};

// Script files whose last start error is remembered; past it the memory
// starts over (an error may then be logged once more).
constexpr std::size_t kMaxRememberedStartErrors = 1024;

SystemState& State() {
    static SystemState state;
    return state;
}

void NewFrame() {
    SystemState& state = State();
    ++state.frame;
    state.starts = 0;
    state.startTime = Clock::duration::zero();
    state.callbackLeft = script_system::kFrameCallbackBudget;
    state.callbacks = 0;
}

bool LuaReady() {
    const LuaEngine* lua = State().lua;
    return lua != nullptr && lua->IsInitialized();
}

bool StartRoom() {
    const SystemState& state = State();
    return state.starts < script_system::kMaxScriptStartsPerFrame &&
           state.startTime < script_system::kScriptStartTimePerFrame && !core::IsStopRequested();
}

bool CallbackRoom() {
    const SystemState& state = State();
    return state.callbacks < script_system::kMaxScriptCallbacksPerFrame &&
           state.callbackLeft >= script_system::kMinCallbackSlice && !core::IsStopRequested();
}

// The CPU time this thread has used. A script's cost is measured in it, not
// in wall time: on a busy machine the thread is often descheduled mid-call,
// and wall time would then make a light script look heavy and push it behind
// the spinners.
std::int64_t ThreadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Runs a call under at most `left` instructions; what it cost: its
// instructions, or its CPU time at 100 ns per instruction where that is more
// (a call that spends its time in engine functions).
template <typename Call>
std::uint64_t ChargedCost(std::uint64_t left, const Call& call) {
    const std::int64_t begin = ThreadCpuNanoseconds();
    const std::uint64_t used = call(std::min(kScriptCallBudget, left));
    const std::int64_t elapsed = ThreadCpuNanoseconds() - begin;
    return std::max(used, static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0)) / kNanosecondsPerInstruction);
}

// Runs one callback under what is left of the frame's allowance and charges it.
template <typename Call>
std::uint64_t RunFrameCallback(const Call& call) {
    SystemState& state = State();
    const std::uint64_t cost = ChargedCost(state.callbackLeft, call);
    state.callbackLeft -= std::min(state.callbackLeft, cost);
    ++state.callbacks;
    return cost;
}

std::string PathOf(const core::Script& script) {
    return std::string(script.path, strnlen(script.path, sizeof(script.path)));
}

// Logs a start error once per script file version: a prefab that spawns
// itself may fail to start thousands of times the same way.
void ReportStartError(const std::string& path, std::int64_t stamp, const std::string& line) {
    auto& known = State().startErrors;
    if (const auto it = known.find(path); it != known.end() && it->second.first == stamp && it->second.second == line) {
        return;
    }
    if (known.size() >= kMaxRememberedStartErrors) {
        known.clear();
    }
    known[path] = {stamp, line};
    ReportErrorLine(line);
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
        ReportStartError(path, stamp, lua.GetLastError());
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
        ReportStartError(path, stamp, fmt::format("Script error in '{}': {}", path, error));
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
    const int instance = impl.CreateInstance(*chunk, path, error, false);
    if (instance < 0) {
        ReportStartError(path, stamp, fmt::format("Script error in '{}': {}", path, error));
        lua.SetLastError(error);
    }
    return instance;
}

// Each path's file stamp, read once per step: many entities share a script,
// and a failed one is looked at again every step.
using StampCache = std::unordered_map<std::string, std::int64_t>;

std::int64_t CachedStamp(StampCache& stamps, const std::string& path) {
    auto [known, added] = stamps.try_emplace(path, 0);
    if (added) {
        known->second = ScriptFileStamp(path);
    }
    return known->second;
}

// True when the entity's start failed for this path and file stamp: it is
// not tried again until the file changes.
bool StillFailed(const SystemState& state, EntityID id, const core::Script& script, StampCache& stamps) {
    const auto it = state.failed.find(id);
    if (it == state.failed.end()) {
        return false;
    }
    const std::string& path = it->second.path;
    return path.size() == strnlen(script.path, sizeof(script.path)) &&
           std::memcmp(path.data(), script.path, path.size()) == 0 && it->second.stamp == CachedStamp(stamps, path);
}

// One script start: the chunk run and its OnCreate, each under its own budget.
void StartOne(core::World& world, EntityID id, StampCache& stamps) {
    SystemState& state = State();
    const std::string path = PathOf(*world.GetComponent<core::Script>(id));
    const std::int64_t stamp = CachedStamp(stamps, path);
    if (const auto it = state.failed.find(id); it != state.failed.end()) {
        if (it->second.path == path && it->second.stamp == stamp) {
            return;
        }
        state.failed.erase(it);
    }
    const Clock::time_point begin = Clock::now();
    ++state.starts;
    const int instance = StartScript(*state.lua, path, stamp);
    core::Script* script = world.GetComponent<core::Script>(id);
    if (instance < 0) {
        state.failed[id] = FailedScript{path, stamp};
    } else if (script == nullptr) {
        ReleaseScriptInstance(static_cast<std::uint32_t>(instance));
    } else {
        script->instance = instance;
        script->initialized = true;
        state.running[id] = RunningScript{id, static_cast<std::uint32_t>(instance)};
        CallScriptOnCreate(static_cast<std::uint32_t>(instance), id);
    }
    state.startTime += Clock::now() - begin;
}

void ScriptInit(core::World& world, double /*dt*/) {
    SystemState& state = State();
    if (!state.framesMarked) {
        NewFrame();
    }
    if (!LuaReady() || !StartRoom()) {
        return;
    }
    // Scripts that failed with an unchanged file are passed over here, where
    // it costs no copy of the path: a world may hold very many of them.
    StampCache stamps;
    std::vector<EntityID> candidates;
    world.ForEach<core::Script>([&](EntityID id, core::Script& script) {
        if (!script.initialized && script.enabled && script.path[0] != '\0' &&
            !StillFailed(state, id, script, stamps)) {
            candidates.push_back(id);
        }
    });
    // A self-spawning script may add starts without end: a frame begins a
    // bounded number, those held back first, and the rest wait.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](EntityID id) { return state.heldStarts.count(id) != 0; });
    std::size_t next = 0;
    for (; next < candidates.size() && StartRoom(); ++next) {
        const EntityID id = candidates[next];
        // An earlier OnCreate may have shut the Lua engine or removed the entity.
        if (!LuaReady() || !world.IsAlive(id) || !world.HasComponent<core::Script>(id)) {
            continue;
        }
        StartOne(world, id, stamps);
    }
    state.heldStarts.clear();
    state.heldStarts.insert(candidates.begin() + static_cast<std::ptrdiff_t>(next), candidates.end());
}

TriggerBox BoxOf(const Transform& transform, const core::RigidBody& body) {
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
    return TriggerBox{transform.position - half, transform.position + half};
}

// Finds this step's trigger enters and exits and queues them.
void TriggerPass(core::World& world) {
    std::vector<TriggerShape> triggers;
    std::vector<TriggerBody> bodies;
    world.ForEach<core::RigidBody, Transform>([&](EntityID id, core::RigidBody& body, Transform& transform) {
        const TriggerBox box = BoxOf(transform, body);
        if (!body.isTrigger) {
            bodies.push_back(TriggerBody{id, box});
            return;
        }
        const core::Script* script = world.GetComponent<core::Script>(id);
        if (script != nullptr && script->initialized && script->enabled && script->instance >= 0) {
            triggers.push_back(TriggerShape{id, box, static_cast<std::uint32_t>(script->instance)});
        }
    });
    State().triggers.Update(
        triggers, bodies, [&](EntityID id) { return world.IsAlive(id); }, [] { return core::IsStopRequested(); });
}

// Dispatches queued trigger events while the step and the frame have room.
void DispatchTriggerEvents(core::World& world) {
    SystemState& state = State();
    TriggerEvent event;
    for (std::size_t n = 0;
         n < script_system::kMaxTriggerEventsPerStep && CallbackRoom() && state.triggers.PopEvent(event); ++n) {
        if (!world.IsAlive(event.trigger) || !LuaReady()) {
            continue;
        }
        RunFrameCallback([&](std::uint64_t budget) {
            return CallScriptOnTrigger(event.instance, event.enter, event.trigger, event.other, budget);
        });
    }
}

// Started, enabled scripts with an instance, in archetype and row order.
std::vector<RunningScript> CollectRunningScripts(core::World& world) {
    const SystemState& state = State();
    std::vector<RunningScript> scripts;
    world.ForEach<core::Script>([&](EntityID id, core::Script& script) {
        if (script.initialized && script.enabled && script.instance != -1) {
            RunningScript running{id, static_cast<std::uint32_t>(script.instance)};
            if (const auto it = state.running.find(id);
                it != state.running.end() && it->second.instance == running.instance) {
                running = it->second;
            }
            scripts.push_back(running);
        }
    });
    return scripts;
}

// Light scripts before heavy ones; within each, those that waited longest
// for an update first (a script the frame's allowance held back waits).
void OrderForUpdate(std::vector<RunningScript>& scripts) {
    const auto key = [](const RunningScript& script) {
        return std::pair{script.lastCost >= script_system::kHeavyUpdateCost, script.lastRunFrame};
    };
    const bool ordered =
        std::is_sorted(scripts.begin(), scripts.end(),
                       [&](const RunningScript& a, const RunningScript& b) { return key(a) < key(b); });
    if (!ordered) {
        std::stable_sort(scripts.begin(), scripts.end(),
                         [&](const RunningScript& a, const RunningScript& b) { return key(a) < key(b); });
    }
}

// Scripts whose entity is gone (or whose component was reset) get OnDestroy.
void StopGoneScripts(core::World& world) {
    SystemState& state = State();
    std::vector<RunningScript> stopping;
    for (const auto& [id, script] : state.running) {
        const core::Script* component = world.IsAlive(id) ? world.GetComponent<core::Script>(id) : nullptr;
        if (component == nullptr || !component->initialized ||
            component->instance != static_cast<std::int32_t>(script.instance)) {
            stopping.push_back(script);
        }
    }
    // Those the frame has no room for stay listed and stop in a later step
    // (or at shutdown).
    for (const RunningScript& script : stopping) {
        if (!CallbackRoom()) {
            break;
        }
        state.running.erase(script.entity);
        RunFrameCallback(
            [&](std::uint64_t budget) { return CallScriptOnDestroy(script.instance, script.entity, budget); });
        ReleaseScriptInstance(script.instance);
    }
}

// OnUpdate for each script in [begin, end) while the frame has room.
void UpdateScripts(core::World& world, std::vector<RunningScript>::const_iterator begin,
                   std::vector<RunningScript>::const_iterator end, double dt) {
    SystemState& state = State();
    for (auto script = begin; script != end; ++script) {
        if (!CallbackRoom() || !LuaReady()) {
            break;
        }
        if (!world.IsAlive(script->entity)) {
            continue;
        }
        // A light script whose last update would not fit twice in what is
        // left waits for the next frame (where it goes first) rather than
        // being cut off halfway by the other steps' spending. Heavy ones
        // would wait for ever that way: they take what is left.
        if (script->lastCost < script_system::kHeavyUpdateCost && state.callbackLeft < 2 * script->lastCost) {
            continue;
        }
        const std::uint64_t cost = RunFrameCallback(
            [&](std::uint64_t budget) { return CallScriptOnUpdate(script->instance, script->entity, dt, budget); });
        if (const auto it = state.running.find(script->entity);
            it != state.running.end() && it->second.instance == script->instance) {
            it->second.lastCost = cost;
            it->second.lastRunFrame = state.frame;
        }
    }
}

void ScriptUpdate(core::World& world, double dt) {
    if (!LuaReady()) {
        return;
    }
    SystemState& state = State();
    state.clock += dt;
    Module().clock = state.clock;

    StopGoneScripts(world);

    for (auto it = state.failed.begin(); it != state.failed.end();) {
        it = world.IsAlive(it->first) ? std::next(it) : state.failed.erase(it);
    }

    // Once the frame's allowance is spent, its later steps update no script.
    std::vector<RunningScript> scripts;
    if (CallbackRoom()) {
        scripts = CollectRunningScripts(world);
        OrderForUpdate(scripts);
    }
    const auto heavy = std::find_if(scripts.begin(), scripts.end(), [](const RunningScript& script) {
        return script.lastCost >= script_system::kHeavyUpdateCost;
    });
    UpdateScripts(world, scripts.begin(), heavy, dt);
    // Triggers before the heavy updaters: scripts that spend the frame's
    // allowance every time cannot hold the trigger events back for good.
    if (CallbackRoom() && LuaReady()) {
        TriggerPass(world);
    }
    DispatchTriggerEvents(world);
    UpdateScripts(world, heavy, scripts.end(), dt);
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
    state.triggers.Clear();
    state.heldStarts.clear();
    state.startErrors.clear();
    state.framesMarked = false;
    world.AddSystem(core::SystemDescriptor{"ScriptInit", 0, -20, ScriptInit});
    world.AddSystem(core::SystemDescriptor{"ScriptUpdate", 1, 50, ScriptUpdate});
    core::Log(core::LogLevel::Info, "Scripting", "Script system registered with ECS world");
}

void BeginFrame() {
    State().framesMarked = true;
    NewFrame();
}

void StopAllScripts() {
    SystemState& state = State();
    if (LuaReady()) {
        // The scripts' last word runs under its budget even when a signal
        // is what shuts the engine down, but all of them together get one
        // deadline (a second signal ends the process at once).
        const StopRequestsIgnored lastWord;
        // Copied first: an OnDestroy may destroy entities but never start scripts.
        std::vector<RunningScript> running;
        for (const auto& [id, script] : state.running) {
            running.push_back(script);
        }
        std::uint64_t left = kShutdownScriptBudget;
        std::size_t silent = 0;
        for (const RunningScript& script : running) {
            if (left >= kMinCallbackSlice) {
                left -= std::min(left, ChargedCost(left, [&](std::uint64_t budget) {
                                     return CallScriptOnDestroy(script.instance, script.entity, budget);
                                 }));
            } else {
                ++silent;
            }
            ReleaseScriptInstance(script.instance);
        }
        if (silent != 0) {
            core::Log(core::LogLevel::Warning, "Scripting",
                      "{} scripts stopped without OnDestroy: the shutdown allowance for scripts was spent", silent);
        }
    }
    state.running.clear();
    state.failed.clear();
    state.triggers.Clear();
    state.heldStarts.clear();
    state.startErrors.clear();
    state.framesMarked = false;
    state.lua = nullptr;
}

std::size_t RunningScriptCount() { return State().running.size(); }

std::size_t PendingTriggerEventCount() { return State().triggers.PendingCount(); }

}  // namespace script_system
}  // namespace kavo::scripting
