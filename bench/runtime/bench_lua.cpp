// Costs of the scripting state's settings (JIT off, the budget hook).
// - BM_OnUpdateReference / BM_CallScriptOnUpdate: "OnUpdate" of 1,000 script
//   tables, fetched and called with lua_getfield and lua_pcall on a plain
//   state, against CallScriptOnUpdate on the engine's state (`ratio`; and
//   `ratio_vs_nojit` against the same reference with the JIT compiler off).
// - BM_LoopJit / BM_LoopInterpreter / BM_LoopEngine: a 1,000,000-iteration
//   arithmetic loop on a plain state with the JIT compiler on, on a plain
//   state with it off and no hook, and on the engine's state; BM_LoopEngine
//   reports `ratio_vs_jit` and `ratio_vs_interpreter`.
// - BM_ScriptStep: one fixed step of "ScriptInit" and "ScriptUpdate" with
//   1,000 running scripts and 100 scripted triggers over 1,000 bodies
//   (`ms_per_step`).

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <lua.hpp>

#include "bench/rigs/thread_cpu_time.h"
#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/physics_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/files/vfs.h"
#include "engine/core/log.h"
#include "engine/scripting/lua_engine.h"
#include "engine/scripting/private/lua_budget.h"
#include "engine/scripting/private/lua_module_state.h"
#include "engine/scripting/script_system.h"

namespace {

using kavo::scripting::LuaEngine;

constexpr int kInstances = 1000;
constexpr const char* kLoop = "local s = 0 for i = 1, 1000000 do s = s + i * 0.5 end return s";

using kavo::bench::ThreadCpuSeconds;

// These four figures carry results from the reference benchmarks to the ones that report ratios.
// Each stays 0 until its reference has run, and the reporting side takes 0 as "not measured", for
// example when a filter leaves the reference out.
double g_onUpdateReference = 0.0;
double g_onUpdateReferenceNoJit = 0.0;
double g_loopJit = 0.0;
double g_loopInterpreter = 0.0;

// Runs `body` once per iteration and returns CPU seconds per iteration.
template <typename Fn>
double Measure(benchmark::State& state, Fn&& body) {
    // Only the span around `body` is summed, so the library's own loop bookkeeping stays out of
    // the figure. The library may call a benchmark several times with growing iteration counts;
    // each call starts from 0 here, so a global that keeps the result ends up with the last run's
    // figure.
    double total = 0.0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        body();
        total += ThreadCpuSeconds() - start;
    }
    return total / static_cast<double>(state.iterations());
}

// `jit`: a plain state with the JIT compiler on (as LuaJIT starts) or off.
double OnUpdateReference(benchmark::State& state, bool jit) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (!jit) {
        // With stack index 0 and the ENGINE flag the mode applies to the whole state, so it has to
        // be set before the scripts run but needs no function on the stack.
        luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    }
    int refs[kInstances];
    for (int& ref : refs) {
        // The source is compiled anew for each instance, so each of the 1,000 tables has its own
        // function. luaL_ref pops the table it stores, which leaves the stack level after every
        // round.
        luaL_loadstring(L, "return { OnUpdate = function(e, dt) end }");
        lua_pcall(L, 0, 1, 0);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    const double seconds = Measure(state, [&] {
        for (int i = 0; i < kInstances; ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, refs[i]);
            // The stack holds the table, then the function, then two arguments. lua_pcall consumes
            // the function and both arguments and returns nothing, so the table is left and the
            // single pop below restores the level. Without it the stack would grow by one slot per
            // call.
            lua_getfield(L, -1, "OnUpdate");
            // The first argument runs from 4294967296 to 4294968295, whole numbers far below 2^53,
            // so a Lua number holds each exactly.
            lua_pushnumber(L, static_cast<double>(i) + 4294967296.0);
            lua_pushnumber(L, 1.0 / 60.0);
            lua_pcall(L, 2, 0, 0);
            lua_pop(L, 1);
        }
    });
    lua_close(L);
    return seconds;
}

void BM_OnUpdateReference(benchmark::State& state) { g_onUpdateReference = OnUpdateReference(state, true); }

void BM_OnUpdateReferenceNoJit(benchmark::State& state) {
    g_onUpdateReferenceNoJit = OnUpdateReference(state, false);
}

void BM_CallScriptOnUpdate(benchmark::State& state) {
    LuaEngine lua;
    if (!lua.Initialize()) {
        state.SkipWithError("no Lua state");
        return;
    }
    LuaEngine::Impl& impl = *lua.GetImpl();
    luaL_loadstring(impl.state, "return { OnUpdate = function(e, dt) end }");
    // The compiled chunk is stored without being run, and all instances are created from this one
    // reference. The timed loop then passes 0 to 999 as the first argument, counting on a new
    // engine to number its instances in order of creation.
    const int chunk = luaL_ref(impl.state, LUA_REGISTRYINDEX);
    std::string error;
    for (int i = 0; i < kInstances; ++i) {
        (void)impl.CreateInstance(chunk, "bench.lua", error);
    }
    const double seconds = Measure(state, [&] {
        for (std::uint32_t i = 0; i < kInstances; ++i) {
            kavo::scripting::CallScriptOnUpdate(i, kavo::EntityID{i, 1}, 1.0 / 60.0);
        }
    });
    // Both sides make 1,000 calls per iteration, so dividing the iteration times also gives the
    // ratio per call: 300 us against 200 us reports 1.5. Without a reference the counter is 0
    // instead of a division by zero.
    state.counters["ratio"] = g_onUpdateReference > 0.0 ? seconds / g_onUpdateReference : 0.0;
    state.counters["ratio_vs_nojit"] = g_onUpdateReferenceNoJit > 0.0 ? seconds / g_onUpdateReferenceNoJit : 0.0;
}

// `call` has the signature of lua_pcall, so the same timed body serves plain states and the
// engine's. The chunk is compiled once before timing and fetched from the registry each round,
// because a call consumes the function it runs.
double RunLoop(benchmark::State& state, lua_State* L, int (*call)(lua_State*, int, int, int)) {
    luaL_loadstring(L, kLoop);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return Measure(state, [&] {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        // Success leaves the loop's sum on the stack and failure leaves the error message, so one
        // pop is right in both cases. The pop comes after the message is read, since a popped
        // string may be collected.
        if (call(L, 0, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
        }
        lua_pop(L, 1);
    });
}

int PlainPCall(lua_State* L, int args, int results, int handler) { return lua_pcall(L, args, results, handler); }

void BM_LoopJit(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    g_loopJit = RunLoop(state, L, PlainPCall);
    lua_close(L);
}

void BM_LoopInterpreter(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    g_loopInterpreter = RunLoop(state, L, PlainPCall);
    lua_close(L);
}

void BM_LoopEngine(benchmark::State& state) {
    LuaEngine lua;
    if (!lua.Initialize()) {
        state.SkipWithError("no Lua state");
        return;
    }
    // The lambda captures nothing, so it converts to the plain function pointer RunLoop takes. It
    // drops the handler argument, which BudgetedPCall has no place for and which RunLoop passes as
    // 0.
    const double seconds = RunLoop(state, lua.GetImpl()->state, [](lua_State* L, int a, int r, int) {
        return kavo::scripting::BudgetedPCall(L, a, r);
    });
    state.counters["ratio_vs_jit"] = g_loopJit > 0.0 ? seconds / g_loopJit : 0.0;
    state.counters["ratio_vs_interpreter"] = g_loopInterpreter > 0.0 ? seconds / g_loopInterpreter : 0.0;
}

void BM_ScriptStep(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kavo_bench_lua";
    std::filesystem::create_directories(dir);
    // Each stream is a temporary that closes at the end of its statement, so the script is fully
    // written before anything loads it.
    std::ofstream(dir / "empty.lua") << "return { OnUpdate = function(e, dt) end }";
    std::ofstream(dir / "trigger.lua")
        << "return { OnUpdate = function(e, dt) end, OnTriggerEnter = function(t, o) end, "
           "OnTriggerExit = function(t, o) end }";
    kavo::core::VFS::Get().SetRootDirectory(dir.string());

    // Declared before the engine, which is given a pointer to it, so the world is destroyed after
    // the engine on every way out.
    kavo::core::World world;
    LuaEngine lua;
    if (!lua.Initialize()) {
        state.SkipWithError("no Lua state");
        return;
    }
    lua.SetWorld(&world);
    kavo::scripting::script_system::Register(world, lua);
    auto scripted = [&](const char* path, const glm::vec3& position, bool trigger) {
        const kavo::EntityID id = world.CreateEntity();
        kavo::Transform transform;
        transform.position = position;
        world.AddComponent(id, transform);
        kavo::core::Script script;
        std::strcpy(script.path, path);
        world.AddComponent(id, script);
        if (trigger) {
            kavo::core::RigidBody body;
            body.isTrigger = true;
            body.shape = kavo::core::ShapeDesc::Box(1, 1, 1);
            world.AddComponent(id, body);
        }
    };
    for (int i = 0; i < kInstances; ++i) {
        scripted("empty.lua", glm::vec3(0.0f), false);
    }
    // Triggers stand at x = 0, 3, ... 297, along the same stretch as the bodies below, which fill
    // x = 0 to 299 in rows of 300.
    for (int i = 0; i < 100; ++i) {
        scripted("trigger.lua", glm::vec3(static_cast<float>(i) * 3.0f, 0.0f, 0.0f), true);
    }
    for (int i = 0; i < 1000; ++i) {
        const kavo::EntityID id = world.CreateEntity();
        kavo::Transform transform;
        transform.position = glm::vec3(static_cast<float>(i % 300), static_cast<float>(i / 300), 0.0f);
        world.AddComponent(id, transform);
        kavo::core::RigidBody body;
        body.shape = kavo::core::ShapeDesc::Sphere(0.5f);
        world.AddComponent(id, body);
    }
    world.RunSystems(1.0 / 60.0);  // starts every script
    // Bodies move each step so triggers see entries and exits.
    int step = 0;
    const double seconds = Measure(state, [&] {
        world.ForEach<kavo::core::RigidBody, kavo::Transform>(
            [&](kavo::core::RigidBody& body, kavo::Transform& transform) {
                if (!body.isTrigger) {
                    // The starting rows are overwritten here: all bodies share one height that
                    // cycles 0, 1, 2, 3. The trigger boxes reach from y = -1 to 1, so spheres of
                    // radius 0.5 overlap them at heights 0 and 1 and are clear at 2 and 3.
                    transform.position.y = static_cast<float>(step % 4);
                }
            });
        ++step;
        world.RunSystems(1.0 / 60.0);
    });
    state.counters["ms_per_step"] = seconds * 1000.0;
    state.counters["running"] = static_cast<double>(kavo::scripting::script_system::RunningScriptCount());
    // Scripts are stopped while the Lua state and the world still exist, and the running count is
    // read before that. The script directory goes last.
    kavo::scripting::script_system::StopAllScripts();
    lua.Shutdown();
    kavo::core::VFS::Get().SetRootDirectory("");
    std::filesystem::remove_all(dir);
}

}  // namespace

// Benchmarks run in the order of registration by default, so each reference must stay above the
// benchmark that divides by it.
BENCHMARK(BM_OnUpdateReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OnUpdateReferenceNoJit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallScriptOnUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopJit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopInterpreter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptStep)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
