/*
 * Checks that the shared profiler records nested zones and that BeginFrame drops them, including
 * one still open.
 */
#include "engine/core/cpu_profiler.h"

#include <gtest/gtest.h>

namespace kavo::core {
namespace {

TEST(CpuProfilerTest, BeginFrameClearsZonesAndStampsTheFrameStart) {
    CpuProfiler& profiler = CpuProfiler::Get();
    EXPECT_EQ(&profiler, &CpuProfiler::Get());
    profiler.BeginFrame();
    const std::int64_t start = profiler.GetFrameStartNs();
    EXPECT_GT(start, 0);

    profiler.BeginZone("Frame");
    profiler.BeginZone("Physics");
    EXPECT_EQ(profiler.GetOpenZoneCount(), 2);
    profiler.EndZone();
    profiler.EndZone();
    profiler.EndZone();  // nothing open: ignored
    EXPECT_EQ(profiler.GetOpenZoneCount(), 0);
    // Closed zones stay listed in the order they were begun, so the outer one comes first with the
    // inner at depth 1.
    ASSERT_EQ(profiler.GetZones().size(), 2u);
    EXPECT_EQ(profiler.GetZones()[0].name, "Frame");
    EXPECT_EQ(profiler.GetZones()[1].depth, 1);
    EXPECT_GE(profiler.GetZones()[0].endNs, profiler.GetZones()[1].endNs);

    // This zone is left open on purpose, so BeginFrame has to reset the open count as well as the
    // list.
    profiler.BeginZone("Open");
    profiler.BeginFrame();
    EXPECT_TRUE(profiler.GetZones().empty());
    EXPECT_EQ(profiler.GetOpenZoneCount(), 0);
    EXPECT_GE(profiler.GetFrameStartNs(), start);
}

}  // namespace
}  // namespace kavo::core
