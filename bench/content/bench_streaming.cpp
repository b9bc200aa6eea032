// CPU cost of the world-streaming tick against the same distances and LODs
// computed from plain arrays:
// - BM_LodReference: for 10,000 mesh entities, the distance to the focus
//   and the LOD, from arrays of positions and mesh ids;
// - BM_WorldStreamingTick: WorldStreamingSubsystem::Tick, enabled, with every
//   cell of its ring already loaded, over a world of the same 10,000 visible
//   mesh entities (64 mesh ids), reporting `us_per_tick` and `ratio` = its
//   CPU time per tick / the reference's. The difference is the residency and
//   streamer look-ups per entity.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include <glm/geometric.hpp>

#include "bench/rigs/thread_cpu_time.h"
#include "engine/app/streaming/world_streaming_subsystem.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/jobs/job_system.h"

namespace {

using kavo::Transform;
using kavo::core::MeshComponent;
using kavo::core::World;

constexpr int kEntities = 10000;
constexpr std::uint32_t kMeshIds = 64;
constexpr int kTicks = 20;  // ticks per timed batch
const glm::vec3 kFocus{250.0f, 10.0f, -30.0f};

using kavo::bench::ThreadCpuSeconds;

// Spread over 800 x 800 units around the focus, so every LOD occurs.
glm::vec3 PositionOf(int i) {
    const float x = static_cast<float>((i * 37) % 800) - 400.0f;
    const float z = static_cast<float>((i * 91) % 800) - 400.0f;
    return kFocus + glm::vec3(x, 0.0f, z);
}

std::int32_t ReferenceLod(float distance, float nearDistance, float farDistance, float logNear, float logSpan) {
    if (distance <= nearDistance) {
        return 0;
    }
    if (distance >= farDistance) {
        return 3;
    }
    const float scaled = 3.0f * (std::log2(std::max(distance, 0.001f)) - logNear) / logSpan;
    return std::clamp(static_cast<std::int32_t>(std::round(scaled)), 0, 3);
}

double g_reference = 0.0;

void BM_LodReference(benchmark::State& state) {
    std::vector<glm::vec3> positions;
    std::vector<std::uint32_t> meshIds;
    for (int i = 0; i < kEntities; ++i) {
        positions.push_back(PositionOf(i));
        meshIds.push_back(static_cast<std::uint32_t>(i) % kMeshIds);
    }
    const float nearDistance = 10.0f;
    const float farDistance = 400.0f;
    const float logNear = std::log2(nearDistance);
    const float logSpan = std::log2(farDistance) - logNear;
    double cpu = 0.0;
    std::int64_t ticks = 0;
    std::uint64_t sink = 0;
    for (auto _ : state) {
        const double begin = ThreadCpuSeconds();
        for (int t = 0; t < kTicks; ++t) {
            for (std::size_t i = 0; i < positions.size(); ++i) {
                const float distance = glm::distance(positions[i], kFocus);
                const std::int32_t lod = ReferenceLod(distance, nearDistance, farDistance, logNear, logSpan);
                sink += (std::uint64_t{1048576} >> lod) + meshIds[i] + static_cast<std::uint64_t>(distance);
            }
            benchmark::DoNotOptimize(sink);
        }
        cpu += ThreadCpuSeconds() - begin;
        ticks += kTicks;
    }
    g_reference = ticks > 0 ? cpu / static_cast<double>(ticks) : 0.0;
    state.counters["us_per_tick"] = g_reference * 1e6;
}

void BM_WorldStreamingTick(benchmark::State& state) {
    kavo::core::JobSystem::Get().Start(1);
    World world;
    for (int i = 0; i < kEntities; ++i) {
        const kavo::EntityID id = world.CreateEntity();
        Transform transform;
        transform.position = PositionOf(i);
        world.AddComponent(id, transform);
        world.AddComponent(id, MeshComponent{static_cast<std::uint32_t>(i) % kMeshIds, 0, true, true});
    }
    kavo::app::WorldStreamingSubsystem streaming;
    // No cell files: every ring cell loads empty, and stays loaded.
    streaming.Configure((std::filesystem::temp_directory_path() / "kavo_bench_streaming_no_cells").string(), 100.0f, 1);
    while (streaming.cells.size() < 9 || !streaming.grid.Operations().empty()) {
        streaming.Tick(world, kFocus);
    }
    double cpu = 0.0;
    std::int64_t ticks = 0;
    for (auto _ : state) {
        const double begin = ThreadCpuSeconds();
        for (int t = 0; t < kTicks; ++t) {
            streaming.Tick(world, kFocus);
        }
        cpu += ThreadCpuSeconds() - begin;
        ticks += kTicks;
        benchmark::ClobberMemory();
    }
    const double perTick = ticks > 0 ? cpu / static_cast<double>(ticks) : 0.0;
    state.counters["us_per_tick"] = perTick * 1e6;
    if (g_reference > 0.0) {
        state.counters["ratio"] = perTick / g_reference;
    }
    kavo::core::JobSystem::Get().Stop();
}

}  // namespace

BENCHMARK(BM_LodReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldStreamingTick)->Unit(benchmark::kMicrosecond);
