/*
 * Exercises the renderer's GPU timing table, shadow map setting and frame calls on a Renderer that
 * never runs Initialize(). Timings are fed in by hand through RecordGPUProfileSample, so the
 * expected numbers are exact. They then come back either as text from FormatGPUProfile or as the
 * profiler's rows and per-name history. Each test builds its own Renderer, so no samples or
 * settings carry over.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

TEST(RendererGpuProfiler, TableRepliesBeforeAnyFrame) {
    Renderer r;
    EXPECT_EQ(r.FormatGPUProfile(), "GPU timestamps unavailable on this device");
    r.profiler->SetTimestampsUsable(true);
    EXPECT_EQ(r.FormatGPUProfile(), "no GPU timings yet (render a frame first)");
}

TEST(RendererGpuProfiler, TableIndentsByDepthInsideA26CharacterColumn) {
    Renderer r;
    r.profiler->SetTimestampsUsable(true);
    r.RecordGPUProfileSample("Frame", 0, 2.0);
    r.RecordGPUProfileSample("Composite", 1, 0.5);
    r.RecordGPUProfileSample("Cull", 2, 0.25);
    // Names are padded to 26 characters and each number is right-aligned in 9. Depth adds two
    // spaces inside the name column, so Cull at depth 2 starts four in and the numbers stay
    // aligned. With one sample per name, all four figures agree.
    const std::string expected =
        "pass (ms)                      last      avg      min      max"
        "\nFrame                         2.000    2.000    2.000    2.000"
        "\n  Composite                   0.500    0.500    0.500    0.500"
        "\n    Cull                      0.250    0.250    0.250    0.250";
    EXPECT_EQ(r.FormatGPUProfile(), expected);
}

TEST(RendererGpuProfiler, HistoryAveragesTheLastSixtySamples) {
    Renderer r;
    r.RecordGPUProfileSample("Frame", 0, 1.0);
    r.RecordGPUProfileSample("Frame", 0, 2.0);
    r.RecordGPUProfileSample("Frame", 0, 6.0);
    // Repeated names are not merged: each sample adds a row, and the newest carries the statistics
    // so far, here (1 + 2 + 6) / 3 = 3.
    ASSERT_EQ(r.profiler->Rows().size(), 3u);
    EXPECT_FLOAT_EQ(r.profiler->Rows().back().avg, 3.0f);
    EXPECT_FLOAT_EQ(r.profiler->Rows().back().min, 1.0f);
    EXPECT_FLOAT_EQ(r.profiler->Rows().back().max, 6.0f);

    Renderer ring;
    for (int i = 0; i < 100; ++i) {
        ring.RecordGPUProfileSample("Frame", 0, static_cast<double>(i));
    }
    const rhi::GPUProfileHistory& history = ring.profiler->History().at("Frame");
    EXPECT_EQ(history.count, 60u);
    // The next write goes to slot 40, which holds sample 40, the oldest one kept.
    EXPECT_EQ(history.nextIndex, 100u % 60u);
    // Samples 40..99: mean 69.5, min 40, max 99.
    EXPECT_FLOAT_EQ(ring.profiler->Rows().back().avg, 69.5f);
    EXPECT_FLOAT_EQ(ring.profiler->Rows().back().min, 40.0f);
    EXPECT_FLOAT_EQ(ring.profiler->Rows().back().max, 99.0f);
    EXPECT_FLOAT_EQ(ring.profiler->Rows().back().last, 99.0f);
}

TEST(RendererGpuProfiler, ZonesAreNotMeasuredWithoutTimestamps) {
    Renderer r;
    EXPECT_EQ(r.BeginGPUZone("Composite"), -1);
    // The -1 from an unmeasured zone can be handed straight back; the unsigned depth must stay at
    // 0.
    r.EndGPUZone(-1);
    EXPECT_EQ(r.profiler->ZoneDepth(), 0u);
}

TEST(RendererGpuProfiler, ShadowMapResolutionOnlyBeforeInitialize) {
    LogCapture log;
    Renderer r;
    // Sizes go up to a power of two within 256 to 4096. The 1024 case comes last because the
    // ignored call below must leave it in place.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{100, 256}, {3000, 4096}, {5000, 4096}, {1024, 1024}};
    for (const auto& [in, out] : cases) {
        r.SetShadowMapResolution(in);
        EXPECT_EQ(r.GetShadowMapResolution(), out);
    }
    // Setting the flag by hand is enough to lock the resolution.
    r.initialized = true;
    r.SetShadowMapResolution(512);
    EXPECT_EQ(r.GetShadowMapResolution(), 1024u);
    EXPECT_TRUE(log.Has("SetShadowMapResolution(512) ignored: call before Initialize()"));
    r.Shutdown();
    EXPECT_FALSE(r.initialized);
}

TEST(RendererGpuProfiler, FrameCallsWithoutAnInitializedRendererDoNothing) {
    Renderer r;
    r.BeginFrame();
    EXPECT_FALSE(r.IsFrameBegun());
    r.EndFrame();
    EXPECT_EQ(r.frameIndex, 0u);
    // One zero dimension rejects the whole size, so 720 is not stored either.
    r.Resize(0, 720);
    r.Resize(1280, 0);
    EXPECT_EQ(r.displayWidth, 0u);
    EXPECT_EQ(r.displayHeight, 0u);
}

}  // namespace
}  // namespace kavo::test
