/*
 * Checks that the profiler counts calls, time and bytes per zone only once enabled, and pins the
 * report text. The first two tests use profilers of their own, so their totals start at zero; the
 * last drives the process-wide one through the free functions. Scopes sit in inner blocks because
 * their destructors must run before the totals are read.
 */
#include "engine/net/net_profiler.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavo::net {
namespace {

constexpr const char* kHeader0 = "Network CPU profile (zones nest as indented; % is of one core over 0.0 s)\n";
constexpr const char* kHeader1 = "  zone                 total ms      calls     avg us  % core           MB\n";

TEST(NetProfilerTest, RecordsNothingUntilEnabled) {
    NetProfiler profiler;
    {
        NetProfileScope scope(NetZone::Tick, profiler);
        profiler.AddBytes(NetZone::Tick, 100);
    }
    EXPECT_EQ(profiler.GetTotals(NetZone::Tick).calls, 0u);
    EXPECT_EQ(profiler.GetTotals(NetZone::Tick).bytes, 0u);
    EXPECT_EQ(profiler.FormatReport(0.0), std::string(kHeader0) + kHeader1);
    EXPECT_EQ(profiler.FormatReport(-1.0), std::string(kHeader0) + kHeader1);

    // Opened while off, closed after Enable: still nothing.
    auto early = std::make_unique<NetProfileScope>(NetZone::Poll, profiler);
    profiler.Enable();
    early.reset();
    EXPECT_EQ(profiler.GetTotals(NetZone::Poll).calls, 0u);
}

TEST(NetProfilerTest, NestedZonesCountInBothAndTheReportFormatsEachRow) {
    NetProfiler profiler;
    profiler.Enable();
    {
        NetProfileScope outer(NetZone::Flush, profiler);
        NetProfileScope inner(NetZone::BuildPacket, profiler);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    profiler.AddBytes(NetZone::Flush, 3u * 1048576u);
    const NetZoneTotals& flush = profiler.GetTotals(NetZone::Flush);
    const NetZoneTotals& build = profiler.GetTotals(NetZone::BuildPacket);
    EXPECT_EQ(flush.calls, 1u);
    EXPECT_EQ(build.calls, 1u);
    // sleep_for never sleeps less than asked, so 2 ms is a firm lower bound; there is no upper
    // one.
    EXPECT_GE(build.timeNs, 2'000'000u);
    // Locals die in reverse order, so the inner scope closes first and the outer time contains it.
    EXPECT_GE(flush.timeNs, build.timeNs);

    // Replace the measured times with known ones to check the columns.
    NetProfiler fixed;
    fixed.Enable();
    fixed.AddCall(NetZone::Seal, 1'500'000);
    fixed.AddCall(NetZone::Seal, 500'000);
    fixed.AddBytes(NetZone::Seal, 1048576);
    const std::string report = fixed.FormatReport(2.0);
    // 1,500,000 + 500,000 ns is 2.0 ms; over 2 calls that is 1000 us each, and of 2000 ms it is
    // 0.1%. 1048576 bytes print as 1.0 MB.
    EXPECT_EQ(report,
              "Network CPU profile (zones nest as indented; % is of one core over 2.0 s)\n"
              + std::string(kHeader1) +
              "        Seal                2.0          2    1000.00    0.1%          1.0\n");
}

TEST(NetProfilerTest, ProcessWideFunctionsDriveTheSharedProfiler) {
    EnableNetProfile();
    EXPECT_TRUE(IsNetProfileEnabled());
    { NetProfileScope scope(NetZone::Tick); }
    AddNetProfileBytes(NetZone::Tick, 10);
    // An exact 1 requires that no earlier test in this process recorded Tick on the shared
    // profiler.
    EXPECT_EQ(NetProfiler::Get().GetTotals(NetZone::Tick).calls, 1u);
    EXPECT_EQ(NetProfiler::Get().GetTotals(NetZone::Tick).bytes, 10u);
    EXPECT_NE(FormatNetProfileReport(-1.0).find("\n  Tick "), std::string::npos);
}

}  // namespace
}  // namespace kavo::net
