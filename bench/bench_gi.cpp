// CPU cost of the distance-field GI's per-frame work:
// - BM_GlobalSDFGather: the global volume's gather of at most 256 entity
//   records (inverse local matrix and mesh slot) from a World of 10,000
//   visible mesh entities, against a reference that walks the same World
//   with the same ForEach and writes nothing; `ratio` = the gather's CPU
//   time / the reference's, both timed in turn in the same loop so that both
//   see the same machine load (BM_GlobalSDFGatherReference times the
//   reference alone).

#include <benchmark/benchmark.h>

#include <array>
#include <ctime>
#include <memory>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/sdf/global_sdf_gather.h"

namespace {

using kavo::rhi::AuroraEntity;

constexpr std::uint32_t kEntities = 10000;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::unique_ptr<kavo::core::World> MakeWorld() {
    auto world = std::make_unique<kavo::core::World>();
    for (std::uint32_t i = 0; i < kEntities; ++i) {
        const kavo::EntityID e = world->CreateEntity();
        kavo::Transform t;
        t.position = glm::vec3(static_cast<float>(i % 100) * 0.3f - 15.0f, 0.0f, static_cast<float>(i / 100) * 0.3f - 15.0f);
        t.rotation = glm::quat(0.9f, 0.0f, 0.43589f, 0.0f);
        t.scale = glm::vec3(1.0f + static_cast<float>(i % 3) * 0.25f);
        world->AddComponent(e, t);
        world->AddComponent(e, kavo::core::MeshComponent{i % 569, 0, true, true});
    }
    return world;
}

// The same walk as the gather, writing nothing: it only counts the visible
// meshes, the least a visit can read.
std::uint32_t WalkOnly(kavo::core::World& world) {
    std::uint32_t seen = 0;
    world.ForEach<kavo::Transform, kavo::core::MeshComponent>(
        [&](kavo::Transform&, kavo::core::MeshComponent& mesh) { seen += mesh.visible ? 1u : 0u; });
    return seen;
}

void BM_GlobalSDFGather(benchmark::State& state) {
    auto world = MakeWorld();
    alignas(64) static std::array<AuroraEntity, kavo::rhi::kGlobalSdfMaxEntities> records{};
    double gatherSeconds = 0.0;
    double referenceSeconds = 0.0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        const std::uint32_t count = kavo::rhi::GatherAuroraEntities(*world, records);
        benchmark::DoNotOptimize(count);
        benchmark::ClobberMemory();
        const double t1 = ThreadCpuSeconds();
        benchmark::DoNotOptimize(WalkOnly(*world));
        const double t2 = ThreadCpuSeconds();
        gatherSeconds += t1 - t0;
        referenceSeconds += t2 - t1;
        if (count != kavo::rhi::kGlobalSdfMaxEntities) {
            state.SkipWithError("the gather did not fill its 256 records");
            break;
        }
    }
    state.counters["ratio"] = referenceSeconds > 0.0 ? gatherSeconds / referenceSeconds : 0.0;
    state.counters["gather_us"] = benchmark::Counter(gatherSeconds * 1e6 / static_cast<double>(state.iterations()));
    state.counters["reference_us"] =
        benchmark::Counter(referenceSeconds * 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GlobalSDFGather);

void BM_GlobalSDFGatherReference(benchmark::State& state) {
    auto world = MakeWorld();
    for (auto _ : state) {
        benchmark::DoNotOptimize(WalkOnly(*world));
    }
}
BENCHMARK(BM_GlobalSDFGatherReference);

}  // namespace
