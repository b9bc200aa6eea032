// The local online services' costs that include their whole-file writes:
// a SubmitScore that improves the signed-in user's entry on a board of
// 10,000 entries (linear lookup, re-sort, the whole leaderboards file
// rewritten through a temporary file), and a 1 MiB cloud Upload (the bytes
// and the metadata each written through a temporary file, plus the SHA-256).
// Reported in milliseconds of wall time per call; the CPU column shows how
// much of it the calling thread spent itself.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/platform/platform_file.h"
#include "engine/online/local_stub/local_stub_cloud_save_service.h"
#include "engine/online/local_stub/local_stub_identity_service.h"
#include "engine/online/local_stub/local_stub_leaderboards_service.h"

namespace {

std::filesystem::path FreshDir(const char* name) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

void BM_LocalSubmitScoreImproves(benchmark::State& state) {
    const auto entries = static_cast<int>(state.range(0));
    const std::filesystem::path dir = FreshDir("kavo_bench_leaderboards");
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < entries; ++i) {
        list.push_back({{"uid", "user-" + std::to_string(i)},
                        {"displayName", "Player " + std::to_string(i)},
                        {"score", 2 * i},
                        {"submittedAt", 1700000000 + i}});
    }
    const nlohmann::json file = {
        {"type", "onlineLeaderboards"},
        {"version", 1},
        {"leaderboards", {{"arena", {{"displayName", "Arena"}, {"descending", true}, {"entries", list}}}}}};
    if (!kavo::pal::WriteFile((dir / "leaderboards.json").string(), file.dump(2))) {
        state.SkipWithError("cannot write the boards file");
        return;
    }
    kavo::online::LocalStubIdentityService identity(dir.string());
    kavo::online::LocalStubLeaderboardsService boards(dir.string(), &identity);
    // The user starts in the middle and climbs one entry every other call.
    const int me = entries / 2;
    (void)identity.SignIn("user-" + std::to_string(me), "Me");
    std::int64_t score = 2 * me;
    for (auto _ : state) {
        ++score;
        if (!boards.SubmitScore("arena", score)) {
            state.SkipWithError("the score was refused");
            break;
        }
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LocalSubmitScoreImproves)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LocalCloudUpload(benchmark::State& state) {
    const std::filesystem::path dir = FreshDir("kavo_bench_cloud");
    kavo::online::LocalStubIdentityService identity(dir.string());
    kavo::online::LocalStubCloudSaveService cloud(dir.string(), &identity);
    (void)identity.SignIn("me", "Me");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 131u);
    }
    for (auto _ : state) {
        if (!cloud.Upload("slot", bytes)) {
            state.SkipWithError("the upload failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LocalCloudUpload)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
