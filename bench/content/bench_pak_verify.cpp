// What checking a pak's SHA-256 trailer costs a packaged game at start-up.
// KAVO_BENCH_PAK names the pak to check (a packaged Orlith Hold, say);
// without it a signed pak of 8 MiB of mixed bytes is written to the temporary
// folder and checked instead.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/core/files/pak_signature.h"
#include "engine/core/files/pak_writer.h"
#include "engine/core/hashing/sha256.h"

namespace {

namespace fs = std::filesystem;

std::string BenchPak() {
    if (const char* named = std::getenv("KAVO_BENCH_PAK"); named != nullptr && named[0] != '\0') {
        return named;
    }
    const fs::path path = fs::temp_directory_path() / "kavo_bench_pak_verify.pak";
    std::mt19937 random(53);
    std::vector<std::uint8_t> bytes(8u << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Half noise, half text-like runs: roughly what a cooked project holds.
        bytes[i] = (i / 4096) % 2 == 0 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>('a' + i % 7);
    }
    kavo::core::PakWriter writer;
    writer.AddBytes("data.bin", std::move(bytes));
    if (!writer.Write(path.string())) {
        return {};
    }
    return path.string();
}

void BM_VerifyPakSignature(benchmark::State& state) {
    const std::string pak = BenchPak();
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(pak, ec);
    if (pak.empty() || ec) {
        state.SkipWithError("no pak to check");
        return;
    }
    // Warm the page cache: a game started twice reads its pak from memory,
    // and the first start's disk time is the file's, not the check's.
    if (kavo::core::VerifyPakSignature(pak) != kavo::core::PakSignatureStatus::Valid) {
        state.SkipWithError("the pak is not validly signed");
        return;
    }
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const kavo::core::PakSignatureStatus status = kavo::core::VerifyPakSignature(pak);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(status);
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["pak_MiB"] = static_cast<double>(size) / (1u << 20);
    state.counters["best_ms"] = best * 1000.0;
    state.SetLabel(std::string(kavo::core::detail::Sha256UsesHardware() ? "SHA extensions" : "portable") + ", " +
                   fs::path(pak).filename().string());
}
BENCHMARK(BM_VerifyPakSignature)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
