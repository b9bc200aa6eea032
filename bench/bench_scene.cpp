// Scene loading: a generated scene of 100,000 entities in one parent chain
// (each entity's parent is the one before it) against 100,000 flat entities.
// Both are timed alternately in one benchmark; `ratio` is the chain's time
// per entity over the flat scene's (linear loading keeps it near 1). The
// 1,000,000-entity flat load runs once per repetition on its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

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

double SecondsToLoad(const std::string& path) {
    kavo::core::World world;
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = kavo::scene::LoadScene(world, path, kavo::core::VfsPathSource::User);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(loaded);
    return seconds;  // the world's teardown is not part of the load
}

void BM_LoadChainVsFlat100k(benchmark::State& state) {
    static const std::string chain = WriteScene("chain", kChainEntities, true);
    static const std::string flat = WriteScene("flat", kChainEntities, false);
    double chainSeconds = 0.0;
    double flatSeconds = 0.0;
    for (auto _ : state) {
        const double chainLoad = SecondsToLoad(chain);
        const double flatLoad = SecondsToLoad(flat);
        chainSeconds += chainLoad;
        flatSeconds += flatLoad;
        state.SetIterationTime(chainLoad + flatLoad);
    }
    const double loads = static_cast<double>(state.iterations()) * kChainEntities;
    state.counters["chain_us_per_entity"] = chainSeconds / loads * 1e6;
    state.counters["flat_us_per_entity"] = flatSeconds / loads * 1e6;
    state.counters["ratio"] = flatSeconds > 0.0 ? chainSeconds / flatSeconds : 0.0;
}
BENCHMARK(BM_LoadChainVsFlat100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadFlat1M(benchmark::State& state) {
    static const std::string flat = WriteScene("flat_1m", kLargeFlatEntities, false);
    double seconds = 0.0;
    for (auto _ : state) {
        const double load = SecondsToLoad(flat);
        seconds += load;
        state.SetIterationTime(load);
    }
    state.counters["us_per_entity"] = seconds / (static_cast<double>(state.iterations()) * kLargeFlatEntities) * 1e6;
}
BENCHMARK(BM_LoadFlat1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
