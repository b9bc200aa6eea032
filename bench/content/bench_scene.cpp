// Scene loading: a generated scene of 100,000 entities in one parent chain
// (each entity's parent is the one before it) against 100,000 flat entities.
// Both are timed alternately in one benchmark, after a warm-up load of each; `ratio` is the chain's time
// per entity over the flat scene's (linear loading keeps it near 1), and
// `cpu_ratio` the same in the loading thread's CPU time. The
// 1,000,000-entity flat load runs once per repetition on its own and
// reports the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/rigs/thread_cpu_time.h"
#include "engine/core/ecs/world.h"
#include "engine/core/files/vfs_path_source.h"
#include "engine/scene/scene_file.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kChainEntities = 100'000;
constexpr std::uint32_t kLargeFlatEntities = 1'000'000;

// A scene of `count` entities with a Transform; chained ones name the
// previous entity as their parent.
std::string WriteScene(const char* name, std::uint32_t count, bool chained) {
    const fs::path path = fs::temp_directory_path() / (std::string("kavo_bench_") + name + ".kavoscene");
    std::string text = "{\"version\": 2, \"entities\": [\n";
    for (std::uint32_t i = 0; i < count; ++i) {
        text += "{\"id\": " + std::to_string(i);
        if (chained && i > 0) {
            text += ", \"parent\": " + std::to_string(i - 1);
        }
        text += ", \"Transform\": {\"position\": [1, 0, 0], \"rotation\": [1, 0, 0, 0], \"scale\": [1, 1, 1]}}";
        text += i + 1 < count ? ",\n" : "\n";
    }
    text += "]}\n";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return path.string();
}

// Wall time, and the loading thread's CPU time: the machine is shared, and a
// load is single-threaded, so CPU time shows the work without the waiting.
struct LoadTime {
    double wall = 0.0;
    double cpu = 0.0;
    LoadTime& operator+=(const LoadTime& other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

using kavo::bench::ThreadCpuSeconds;

LoadTime TimeLoad(const std::string& path) {
    kavo::core::World world;
    const double cpuStart = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = kavo::scene::LoadScene(world, path, kavo::core::VfsPathSource::User);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ThreadCpuSeconds() - cpuStart;
    benchmark::DoNotOptimize(loaded);
    return {wall, cpu};  // the world's teardown is not part of the load
}

void BM_LoadChainVsFlat100k(benchmark::State& state) {
    static const std::string chain = WriteScene("chain", kChainEntities, true);
    static const std::string flat = WriteScene("flat", kChainEntities, false);
    // The first loads of a process pay for fresh pages and a cold heap, and
    // the load after a teardown reuses what it freed: one untimed load of
    // each first, then the order alternates, so neither scene gets the better
    // place.
    (void)TimeLoad(chain);
    (void)TimeLoad(flat);
    LoadTime chainTotal;
    LoadTime flatTotal;
    bool chainFirst = true;
    for (auto _ : state) {
        LoadTime chainLoad;
        LoadTime flatLoad;
        if (chainFirst) {
            chainLoad = TimeLoad(chain);
            flatLoad = TimeLoad(flat);
        } else {
            flatLoad = TimeLoad(flat);
            chainLoad = TimeLoad(chain);
        }
        chainFirst = !chainFirst;
        chainTotal += chainLoad;
        flatTotal += flatLoad;
        state.SetIterationTime(chainLoad.wall + flatLoad.wall);
    }
    const double loads = static_cast<double>(state.iterations()) * kChainEntities;
    state.counters["chain_us_per_entity"] = chainTotal.wall / loads * 1e6;
    state.counters["flat_us_per_entity"] = flatTotal.wall / loads * 1e6;
    state.counters["chain_cpu_us_per_entity"] = chainTotal.cpu / loads * 1e6;
    state.counters["flat_cpu_us_per_entity"] = flatTotal.cpu / loads * 1e6;
    state.counters["ratio"] = flatTotal.wall > 0.0 ? chainTotal.wall / flatTotal.wall : 0.0;
    state.counters["cpu_ratio"] = flatTotal.cpu > 0.0 ? chainTotal.cpu / flatTotal.cpu : 0.0;
}
BENCHMARK(BM_LoadChainVsFlat100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_LoadFlat1M(benchmark::State& state) {
    static const std::string flat = WriteScene("flat_1m", kLargeFlatEntities, false);
    LoadTime total;
    for (auto _ : state) {
        const LoadTime load = TimeLoad(flat);
        total += load;
        state.SetIterationTime(load.wall);
    }
    const double entities = static_cast<double>(state.iterations()) * kLargeFlatEntities;
    state.counters["us_per_entity"] = total.wall / entities * 1e6;
    state.counters["cpu_us_per_entity"] = total.cpu / entities * 1e6;
    // The process's peak: this world and its file are the largest it holds.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_LoadFlat1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
