/*
 * Adds up time, calls and bytes per network zone and prints them as a table. A NetProfileScope
 * that opened while profiling was on reads the clock at both ends and passes the difference to
 * AddCall. Nested scopes each add their full time, so the percentages of a parent and its children
 * overlap and are not meant to sum to 100.
 */
#include "engine/net/net_profiler.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/cpu_profiler.h"

namespace kavo::net {

namespace {

// Indexed by NetZone value, so the order must follow the enum; the leading spaces draw the
// nesting.
constexpr std::array<const char*, kNetZoneCount> kZoneNames = {
    "Tick",       "Serialize",    "Broadcast", "  ChannelSend", "  Flush", "    BuildPacket", "    SendData",
    "      Seal", "      sendto", "Poll",      "  recvfrom",    "  Open",  "  ChannelRecv",
};

// printf-style formatting into a string (the report's columns are printf widths).
template <typename... Args>
std::string Printf(const char* format, Args... args) {
    char line[256];
    const int written = std::snprintf(line, sizeof line, format, args...);
    // snprintf returns the untruncated length, or a negative value on error: 300 becomes 255 and
    // -1 gives an empty string.
    return std::string(line, std::clamp<std::size_t>(static_cast<std::size_t>(std::max(written, 0)), 0, sizeof line - 1));
}

}  // namespace

void NetProfiler::Enable() {
    m_zones = {};
    m_started = true;
    m_enabled = true;
    m_startNs = core::CpuProfiler::NowNs();
}

void NetProfiler::AddCall(NetZone zone, std::uint64_t nanoseconds) {
    NetZoneTotals& totals = m_zones[static_cast<std::size_t>(zone)];
    totals.timeNs += nanoseconds;
    totals.calls += 1;
}

std::string NetProfiler::FormatReport(double seconds) const {
    if (seconds < 0.0) {
        // A negative window means the time since Enable, in seconds.
        seconds = m_started ? static_cast<double>(core::CpuProfiler::NowNs() - m_startNs) / 1e9 : 0.0;
    }
    std::string report = "Network CPU profile (zones nest as indented; % is of one core over ";
    report += Printf("%.1f s)\n", seconds);
    report += Printf("  %-18s %10s %10s %10s %7s %12s\n", "zone", "total ms", "calls", "avg us", "% core", "MB");
    for (std::size_t i = 0; i < kNetZoneCount; ++i) {
        const NetZoneTotals& zone = m_zones[i];
        // Calls decide whether a zone is listed, which also keeps the average below from dividing
        // by zero.
        if (zone.calls == 0) {
            continue;
        }
        const double totalMs = static_cast<double>(zone.timeNs) / 1e6;
        const double avgUs = static_cast<double>(zone.timeNs) / 1000.0 / static_cast<double>(zone.calls);
        // 50 ms of zone time in a 2 s window gives 2.5; an empty window gives 0 instead of a
        // division by zero.
        const double core = seconds > 0.0 ? (totalMs / 1000.0) / seconds * 100.0 : 0.0;
        const double megabytes = static_cast<double>(zone.bytes) / 1048576.0;
        report += Printf("  %-18s %10.1f %10llu %10.2f %6.1f%% %12.1f\n", kZoneNames[i], totalMs,
                         static_cast<unsigned long long>(zone.calls), avgUs, core, megabytes);
    }
    return report;
}

void EnableNetProfile() {
    NetProfiler::Get().Enable();
}

bool IsNetProfileEnabled() {
    return NetProfiler::Get().IsEnabled();
}

std::string FormatNetProfileReport(double seconds) {
    return NetProfiler::Get().FormatReport(seconds);
}

void NetProfileScope::Start() {
    m_startNs = core::CpuProfiler::NowNs();
}

void NetProfileScope::Finish() {
    m_profiler->AddCall(m_zone, static_cast<std::uint64_t>(core::CpuProfiler::NowNs() - m_startNs));
}

}  // namespace kavo::net
