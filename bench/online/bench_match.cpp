// A full 8-seat bot match of Orlith Hold at 60 Hz, as fast as it runs: the
// bots' thinking, the match step with every unit's character move in the
// physics world, the orliths and the events. One iteration is one tick; a
// finished match is reset and played again. Counter ms_per_tick: CPU time
// per simulated tick in milliseconds (goal: at most 0.3, so a core holds 50
// matches).
#include <benchmark/benchmark.h>

#include <time.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/physics/physics_world.h"
#include "projects/OrlithHold/Source/rules/arena_loader.h"
#include "projects/OrlithHold/Source/rules/bots.h"
#include "projects/OrlithHold/Source/rules/match.h"

namespace {

constexpr float kTick = 1.0f / 60.0f;

// CPU time of the calling thread, in milliseconds.
double ThreadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

void BM_BotMatchTick(benchmark::State& state) {
    std::ifstream file(KAVO_ARENA_PATH);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    orlith::ArenaDef arena;
    std::string error;
    if (!orlith::ParseArena(arena, text, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    kavo::physics::PhysicsWorld physics;
    (void)physics.Init({});
    orlith::Match match;
    (void)match.Init(arena, &physics, orlith::MatchTuning{});
    for (const char* name : {"Blaze", "Ash", "Cinder", "Flint"}) {
        (void)match.AddUnit(name, 0);
    }
    for (const char* name : {"Brook", "Mist", "Rill", "Wren"}) {
        (void)match.AddUnit(name, 1);
    }
    const auto difficulty = static_cast<std::uint8_t>(state.range(0));
    std::uint32_t seed = 7;
    match.Reset();
    orlith::Bots bots;
    bots.Reset(match, difficulty, seed);
    std::vector<orlith::InputCommand> inputs;
    std::size_t events = 0;
    const double start = ThreadCpuMilliseconds();
    for (auto _ : state) {
        bots.Update(match, kTick, inputs);
        match.Step(kTick, inputs);
        events += match.TakeEvents().size();
        if (match.over) {
            match.Reset();
            bots.Reset(match, difficulty, ++seed);
        }
    }
    const double spent = ThreadCpuMilliseconds() - start;
    benchmark::DoNotOptimize(events);
    state.counters["ms_per_tick"] = benchmark::Counter(spent, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BotMatchTick)->Arg(0)->Arg(1)->Arg(2)->Iterations(21600);  // one 360 s match per difficulty

}  // namespace
