// ECS hot paths: a ForEach pass over a million entities against the same work
// on two plain vectors (the ratio counter: our time / plain time), and
// creating and destroying a million entities with two components.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace {

using kavo::EntityID;
using kavo::Transform;
using kavo::core::World;

constexpr std::uint32_t kEntities = 1'000'000;
constexpr float kStep = 1.0f / 60.0f;

struct Velocity {
    glm::vec3 linear{0.0f, 0.0f, 0.0f};
};

Velocity VelocityFor(std::uint32_t i) {
    return Velocity{{float(i % 7), 1.0f, -float(i % 3)}};
}

World& PopulatedWorld() {
    static World* world = [] {
        auto* w = new World();
        for (std::uint32_t i = 0; i < kEntities; ++i) {
            const EntityID id = w->CreateEntity();
            w->AddComponent(id, Transform{});
            w->AddComponent(id, VelocityFor(i));
        }
        return w;
    }();
    return *world;
}

struct PlainArrays {
    std::vector<Transform> transforms;
    std::vector<Velocity> velocities;
};

PlainArrays& Plain() {
    static PlainArrays* plain = [] {
        auto* p = new PlainArrays();
        p->transforms.resize(kEntities);
        p->velocities.reserve(kEntities);
        for (std::uint32_t i = 0; i < kEntities; ++i) {
            p->velocities.push_back(VelocityFor(i));
        }
        return p;
    }();
    return *plain;
}

void IntegrateWorld(World& world) {
    world.ForEach<Transform, const Velocity>([](Transform& t, const Velocity& v) { t.position += v.linear * kStep; });
}

void IntegratePlain(PlainArrays& plain) {
    Transform* transforms = plain.transforms.data();
    const Velocity* velocities = plain.velocities.data();
    const std::size_t count = plain.transforms.size();
    for (std::size_t i = 0; i < count; ++i) {
        transforms[i].position += velocities[i].linear * kStep;
    }
}

template <typename Fn>
double SecondsOf(Fn&& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlainLoopTransformVelocity(benchmark::State& state) {
    PlainArrays& plain = Plain();
    for (auto _ : state) {
        IntegratePlain(plain);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

void BM_ForEachTransformVelocity(benchmark::State& state) {
    World& world = PopulatedWorld();
    PlainArrays& plain = Plain();
    // Our side and the plain loop are timed alternately, so both see the same
    // machine state; the ratio is the quotient of the two totals.
    double ours = 0.0;
    double reference = 0.0;
    for (auto _ : state) {
        ours += SecondsOf([&] {
            IntegrateWorld(world);
            benchmark::ClobberMemory();
        });
        state.PauseTiming();
        reference += SecondsOf([&] {
            IntegratePlain(plain);
            benchmark::ClobberMemory();
        });
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
    state.counters["ratio"] = reference > 0.0 ? ours / reference : 0.0;
}

/// One round of the create/destroy benchmarks: kEntities entities made with a
/// Transform and a Velocity (their handles kept in `ids`), then all destroyed.
void CreateDestroyRound(World& world, std::vector<EntityID>& ids) {
    for (std::uint32_t i = 0; i < kEntities; ++i) {
        ids[i] = world.CreateEntity();
        world.AddComponent(ids[i], Transform{});
        world.AddComponent(ids[i], VelocityFor(i));
    }
    for (const EntityID id : ids) {
        world.DestroyEntity(id);
    }
}

void BM_CreateDestroyTwoComponents(benchmark::State& state) {
    // One untimed round first: the timed rounds measure a running game's
    // steady state, with the tables already grown.
    World world;
    std::vector<EntityID> ids(kEntities);
    CreateDestroyRound(world, ids);
    for (auto _ : state) {
        CreateDestroyRound(world, ids);
        benchmark::DoNotOptimize(world.GetAliveCount());
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

void BM_CreateDestroyTwoComponentsFreshWorld(benchmark::State& state) {
    std::vector<EntityID> ids(kEntities);
    for (auto _ : state) {
        World world;
        CreateDestroyRound(world, ids);
        benchmark::DoNotOptimize(world.GetAliveCount());
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

}  // namespace

BENCHMARK(BM_PlainLoopTransformVelocity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForEachTransformVelocity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateDestroyTwoComponents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateDestroyTwoComponentsFreshWorld)->Unit(benchmark::kMillisecond);
