// Runtime virtual texturing:
// - BM_DecodeRVTFeedback: DecodeRVTFeedback over a 1280 x 720 feedback
//   read-back holding 1,024 distinct valid pages (each in eight texels,
//   scattered) among zero words, against a reference that decodes the same
//   words with a flat bitmap of the 2^24 possible page words (clearing only
//   the bits it set). The two are timed in turn in one loop on the thread's
//   CPU clock, so load on the machine disturbs both alike. Counters:
//   `ms_per_decode`, `reference_ms` and `ratio` (goal at most 1.5).
// - BM_TerrainFrame/camera/rvt: wall-clock frame times at 1280 x 720 with the
//   test landscape on, the virtual texture sampled (rvt 1) or not (rvt 0),
//   from the engine's default camera (camera 0, which sees the whole
//   landscape) or from close above it (camera 1, the terrain-rvt picture's
//   view). Counters: `first_ms` (mean of the first 10 frames after the
//   landscape is switched on: its build, the upload and the pages made
//   resident), `steady_ms` (mean of frames 40..59), `pages_first` and
//   `pages_steady_per_frame` (pages rendered into the atlas), `resident`.

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <glm/gtc/matrix_transform.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/rigs/thread_cpu_time.h"
#include "bench/rigs/windowed_renderer_rig.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/terrain/terrain_renderer.h"
#include "engine/rhi/private/virtual_texture/runtime_virtual_texture.h"
#include "engine/rhi/private/virtual_texture/rvt_feedback_decode.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace {

using kavo::rhi::VTPageId;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr std::uint32_t kPages = 1024;
constexpr std::uint32_t kCopiesPerPage = 8;

using kavo::bench::ThreadCpuSeconds;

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

constexpr unsigned kFrameWidth = 1280;
constexpr unsigned kFrameHeight = 720;
constexpr int kFirstFrames = 10;
constexpr int kSteadyFrom = 40;
constexpr int kFrames = 60;

kavo::rhi::Renderer* ReadyRenderer(benchmark::State& state) {
    auto* rig = kavo::bench::SharedRig<kavo::bench::WindowedRendererRig>(
        state, "a Vulkan device and surface", [](kavo::bench::WindowedRendererRig& r) {
            return r.Start("bench rvt", kFrameWidth, kFrameHeight, 0);
        });
    if (rig == nullptr) {
        return nullptr;
    }
    if (!rig->renderer->terrain->Pipeline() || !rig->renderer->terrain->WritesFeedback()) {
        state.SkipWithError("no renderer with a terrain pipeline writing RVT feedback");
        return nullptr;
    }
    return rig->renderer.get();
}

/// The view of a camera at `eye` turned by pitch (down) and yaw, as the
/// engine and the render-test harness build it.
glm::mat4 ViewProjection(const glm::vec3& eye, float pitch, float yaw) {
    const glm::vec3 forward(std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch));
    return kavo::rhi::MakeCameraProjection(60.0f, static_cast<float>(kFrameWidth), static_cast<float>(kFrameHeight)) *
           glm::lookAtLH(eye, eye + forward, glm::vec3(0.0f, 1.0f, 0.0f));
}

void BM_TerrainFrame(benchmark::State& state) {
    kavo::rhi::Renderer* r = ReadyRenderer(state);
    if (r == nullptr) {
        return;
    }
    const bool closeUp = state.range(0) != 0;
    const bool sampled = state.range(1) != 0;
    // Camera 0: the engine's default camera; 1: the terrain-rvt picture's.
    const glm::vec3 eye = closeUp ? glm::vec3(60.0f, 12.0f, 40.0f) : glm::vec3(0.0f, 10.0f, -15.0f);
    const glm::mat4 viewProj = ViewProjection(eye, closeUp ? 1.3f : 0.3f, 0.0f);
    kavo::core::ConsoleSystem& console = kavo::core::ConsoleSystem::Get();
    (void)console.Execute("r.terrain.test 0");
    (void)console.Execute(sampled ? "r.rvt.enabled 1" : "r.rvt.enabled 0");
    // Switched on again: the next frame builds the landscape anew and empties the cache.
    (void)console.Execute("r.terrain.test 1");
    kavo::rhi::VirtualTextureSystem& cache = r->rvt->Cache();
    std::int64_t pageRenders = 0;
    const auto producer = cache.onPageResident;
    cache.onPageResident = [&pageRenders, producer](const kavo::rhi::VTPageId& page, std::uint32_t slot) {
        ++pageRenders;
        producer(page, slot);
    };
    kavo::core::World world;
    double firstSeconds = 0.0;
    double steadySeconds = 0.0;
    std::int64_t firstPages = 0;
    std::int64_t steadyPages = 0;
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            const std::int64_t pagesBefore = pageRenders;
            const auto begin = std::chrono::steady_clock::now();
            r->BeginFrame();
            r->DrawScene(world, viewProj, eye, kavo::EntityID{});
            r->EndFrame();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            if (frame < kFirstFrames) {
                firstSeconds += seconds;
                firstPages += pageRenders - pagesBefore;
            } else if (frame >= kSteadyFrom) {
                steadySeconds += seconds;
                steadyPages += pageRenders - pagesBefore;
            }
        }
    }
    cache.onPageResident = producer;
    r->device->WaitIdle();
    const double steadyFrames = kFrames - kSteadyFrom;
    state.counters["first_ms"] = firstSeconds / kFirstFrames * 1e3;
    state.counters["steady_ms"] = steadySeconds / steadyFrames * 1e3;
    state.counters["pages_first"] = static_cast<double>(firstPages);
    state.counters["pages_steady_per_frame"] = static_cast<double>(steadyPages) / steadyFrames;
    state.counters["resident"] = cache.residentCount;
}
// One pass of 60 frames each: the first frames happen once per switch-on.
BENCHMARK(BM_TerrainFrame)
    ->ArgNames({"camera", "rvt"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
