// Runtime virtual texture feedback decoding: DecodeRVTFeedback over a
// 1280 x 720 feedback read-back holding 1,024 distinct valid pages (each in
// eight texels, scattered) among zero words, against a reference that
// decodes the same words with a flat bitmap of the 2^24 possible page words
// (clearing only the bits it set). The two are timed in turn in one loop on
// the thread's CPU clock, so load on the machine disturbs both alike.
// Counters: `ms_per_decode`, `reference_ms` and `ratio` (goal at most 1.5).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "engine/rhi/private/virtual_texture/rvt_feedback_decode.h"

namespace {

using kavo::rhi::VTPageId;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr std::uint32_t kPages = 1024;
constexpr std::uint32_t kCopiesPerPage = 8;

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<std::uint32_t> MakeFeedback() {
    std::vector<std::uint32_t> words(static_cast<std::size_t>(kWidth) * kHeight, 0u);
    std::uint32_t seed = 12345u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (std::uint32_t copy = 0; copy < kCopiesPerPage; ++copy) {
        for (std::uint32_t page = 0; page < kPages; ++page) {
            std::size_t at = next() % words.size();
            while (words[at] != 0) {
                at = (at + 1) % words.size();
            }
            // Pages (x, y) of a 32 x 32 block of the virtual texture, as the
            // terrain writes them (texture 0, mip 0).
            words[at] = kavo::rhi::EncodeRVTFeedbackWord(page % 32 + 100, page / 32 + 40, 0, 0);
        }
    }
    return words;
}

/// The reference: the same rules over a flat bitmap of seen page words.
std::vector<VTPageId> DecodeWithBitmap(const std::uint32_t* words, std::uint32_t count,
                                       std::vector<std::uint64_t>& seen) {
    std::vector<VTPageId> pages;
    pages.reserve(count < kavo::rhi::kMaxRVTFeedbackPages ? count : kavo::rhi::kMaxRVTFeedbackPages);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t word = words[i];
        if (word <= 0xFFFFFFu) {
            continue;
        }
        const std::uint32_t key = word & 0xFFFFFFu;
        std::uint64_t& bits = seen[key >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (key & 63u);
        if ((bits & bit) != 0) {
            continue;
        }
        bits |= bit;
        VTPageId page;
        page.x = static_cast<std::uint16_t>(word & 0xFFu);
        page.y = static_cast<std::uint16_t>((word >> 8) & 0xFFu);
        page.texture = (word >> 16) & 0xFu;
        page.mip = static_cast<std::uint8_t>((word >> 20) & 0xFu);
        pages.push_back(page);
        if (pages.size() == kavo::rhi::kMaxRVTFeedbackPages) {
            break;
        }
    }
    for (const VTPageId& page : pages) {
        const std::uint32_t key = page.x | (static_cast<std::uint32_t>(page.y) << 8) | (page.texture << 16) |
                                  (static_cast<std::uint32_t>(page.mip) << 20);
        seen[key >> 6] = 0;
    }
    return pages;
}

void BM_DecodeRVTFeedback(benchmark::State& state) {
    const std::vector<std::uint32_t> words = MakeFeedback();
    const auto count = static_cast<std::uint32_t>(words.size());
    std::vector<std::uint64_t> seen((1u << 24) / 64, 0u);
    if (kavo::rhi::DecodeRVTFeedback(words.data(), count).size() != kPages ||
        DecodeWithBitmap(words.data(), count, seen).size() != kPages) {
        state.SkipWithError("the feedback does not decode to 1,024 pages");
        return;
    }
    double engine = 0.0;
    double reference = 0.0;
    std::int64_t decodes = 0;
    for (auto _ : state) {
        double begin = ThreadCpuSeconds();
        std::vector<VTPageId> pages = kavo::rhi::DecodeRVTFeedback(words.data(), count);
        benchmark::DoNotOptimize(pages.data());
        engine += ThreadCpuSeconds() - begin;
        begin = ThreadCpuSeconds();
        std::vector<VTPageId> expected = DecodeWithBitmap(words.data(), count, seen);
        benchmark::DoNotOptimize(expected.data());
        reference += ThreadCpuSeconds() - begin;
        ++decodes;
    }
    if (decodes > 0 && reference > 0.0) {
        state.counters["ms_per_decode"] = engine / static_cast<double>(decodes) * 1e3;
        state.counters["reference_ms"] = reference / static_cast<double>(decodes) * 1e3;
        state.counters["ratio"] = engine / reference;
    }
}

}  // namespace

BENCHMARK(BM_DecodeRVTFeedback)->Unit(benchmark::kMillisecond);
