/*
 * Renders one health snapshot as Prometheus text, appending everything to a single string.
 * BuildMetricsText writes family after family: AppendFamily emits the HELP and TYPE lines through
 * AppendHeader, then one AppendSample line per value, with numbers already turned into text by
 * Double, Count or Flag. The process families come first, the network families next and the
 * per-peer ping last, so the two early returns simply cut off the tail.
 */
#include "engine/diagnostics/metrics_text.h"

#include <cstdio>
#include <initializer_list>
#include <string_view>

#include <fmt/format.h>

namespace kavo::app {

namespace {

// One sample value, already formatted.
struct Sample {
    // A view, so the text behind it must live until the sample is appended; here it is a literal
    // or the local `info`.
    std::string_view labels;  // "{...}" or empty
    std::string value;
};

// Keeps six significant digits: 0.0166666667 becomes 0.0166667 and 1234567 becomes 1.23457e+06.
// The longest result is far shorter than the buffer.
std::string Double(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

// Counters are printed in full, as the six digits of Double would hide small increments of a large
// total.
std::string Count(std::uint64_t value) {
    return std::to_string(value);
}

std::string Flag(bool value) {
    return value ? "1" : "0";
}

// Backslash, double quote and newline become two-character escapes.
std::string EscapeLabel(std::string_view text) {
    // A raw quote would end the label value early and a raw newline would split the sample line.
    // For example, the three characters a"b come out as the four characters a\"b.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Called once per family, before its samples. The help text is copied unescaped, so it must not
// contain a newline or a backslash.
void AppendHeader(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// With empty labels the line is just name, space and value, as in "kavo_draining 0".
void AppendSample(std::string& out, std::string_view name, std::string_view labels, std::string_view value) {
    out += name;
    out += labels;
    out += ' ';
    out += value;
    out += '\n';
}

void AppendFamily(std::string& out, std::string_view name, std::string_view type, std::string_view help,
                  std::initializer_list<Sample> samples) {
    AppendHeader(out, name, type, help);
    for (const Sample& sample : samples) {
        AppendSample(out, name, sample.labels, sample.value);
    }
}

}  // namespace

std::string BuildMetricsText(const HealthSnapshot& s, double now) {
    std::string out;
    out.reserve(4096);
    // A snapshot that was never filled has a step of 0 and reports 0 Hz instead of dividing by
    // zero. A step of 0.02 s gives 50.
    const double simHz = s.fixedDtSec > 0.0 ? 1.0 / s.fixedDtSec : 0.0;

    // The only use of `now`: a snapshot published at 100 s and read at 106 s is past the
    // five-second stall limit and gives 0. Draining gives 0 as well.
    AppendFamily(out, "kavo_up", "gauge", "1 when the main loop is ticking and (servers) the UDP listener is up.",
                 {{"", Flag(s.IsHealthy(now))}});
    // The doubled braces are format escapes for single ones, so the result starts with {version="
    // and ends with "}. These strings come from the snapshot and are therefore escaped, unlike the
    // fixed labels elsewhere.
    const std::string info =
        fmt::format(R"({{version="{}",build="{}",platform="{}",role="{}",project="{}",module="{}"}})",
                    EscapeLabel(s.version), EscapeLabel(s.buildConfig), EscapeLabel(s.platform), EscapeLabel(s.role),
                    EscapeLabel(s.project), EscapeLabel(s.gameModule));
    AppendFamily(out, "kavo_info", "gauge", "Build and session identity (value is always 1).", {{info, "1"}});
    AppendFamily(out, "kavo_uptime_seconds", "gauge", "Seconds since the engine booted.", {{"", Double(s.uptimeSec)}});
    AppendFamily(out, "kavo_draining", "gauge", "1 while shutdown is in progress.", {{"", Flag(s.draining)}});
    AppendFamily(out, "kavo_frames_total", "counter", "Main-loop frames since boot.", {{"", Count(s.frames)}});
    AppendFamily(out, "kavo_sim_ticks_total", "counter", "Fixed-timestep simulation ticks since boot.",
                 {{"", Count(s.ticks)}});
    AppendFamily(out, "kavo_sim_hz", "gauge", "Configured fixed simulation rate.", {{"", Double(simHz)}});
    // Both values belong to one family and differ only in the label, so the header lines appear
    // once for the two.
    AppendFamily(out, "kavo_frame_busy_milliseconds", "gauge",
                 "CPU work per frame over the last publish window (excludes pacing sleep).",
                 {{R"({stat="avg"})", Double(s.frameBusyMsAvg)}, {R"({stat="max"})", Double(s.frameBusyMsMax)}});
    AppendFamily(out, "kavo_frame_period_milliseconds", "gauge",
                 "Average wall time between frames over the last publish window.", {{"", Double(s.framePeriodMsAvg)}});
    AppendFamily(out, "kavo_process_resident_bytes", "gauge", "Resident (working-set) memory of the process.",
                 {{"", Count(s.residentBytes)}});
    // Leaves the network families out entirely, so a process without networking is not mistaken
    // for one with zero traffic.
    if (!s.networkEnabled) {
        return out;
    }

    AppendFamily(out, "kavo_net_listening", "gauge", "1 when the server UDP socket is bound.",
                 {{"", Flag(s.listening)}});
    AppendFamily(out, "kavo_net_connections", "gauge", "Connected peers.", {{"", Count(s.connections)}});
    AppendFamily(out, "kavo_net_max_connections", "gauge", "Configured player cap.", {{"", Count(s.maxConnections)}});
    AppendFamily(out, "kavo_net_snapshot_rate_hz", "gauge", "Replication snapshots per second.",
                 {{"", Count(s.snapshotRate)}});
    AppendFamily(
        out, "kavo_net_bytes_total", "counter", "Transport payload bytes.",
        {{R"({direction="sent"})", Count(s.bytesSent)}, {R"({direction="received"})", Count(s.bytesReceived)}});
    AppendFamily(
        out, "kavo_net_datagrams_total", "counter", "UDP datagrams.",
        {{R"({direction="sent"})", Count(s.datagramsSent)}, {R"({direction="received"})", Count(s.datagramsReceived)}});
    AppendFamily(out, "kavo_net_send_failures_total", "counter", "sendto failures.", {{"", Count(s.sendFailures)}});
    AppendFamily(out, "kavo_net_rejected_datagrams_total", "counter",
                 "Datagrams refused by admission (bad magic/version, unknown peer, failed auth).",
                 {{"", Count(s.rejectedDatagrams)}});
    AppendFamily(out, "kavo_net_fragment_groups_dropped_total", "counter",
                 "Oversize-message fragment groups dropped (timeout/eviction).",
                 {{"", Count(s.fragmentGroupsDropped)}});
    AppendFamily(out, "kavo_net_resends_total", "counter", "Reliable-channel retransmissions.",
                 {{"", Count(s.resends)}});
    AppendFamily(out, "kavo_replication_snapshots_total", "counter",
                 "Replication snapshots serialized (out) / applied (in).",
                 {{R"({direction="out"})", Count(s.snapshotsOut)}, {R"({direction="in"})", Count(s.snapshotsIn)}});
    AppendFamily(out, "kavo_replication_deltas_total", "counter", "Per-connection deltas sent (out) / applied (in).",
                 {{R"({direction="out"})", Count(s.deltasOut)}, {R"({direction="in"})", Count(s.deltasApplied)}});
    AppendFamily(out, "kavo_replication_bytes_total", "counter", "Replication payload bytes serialized.",
                 {{"", Count(s.replicationBytesOut)}});
    // Without peers the ping family would be a header with no samples.
    if (s.peers.empty()) {
        return out;
    }
    constexpr std::string_view kPing = "kavo_net_peer_ping_milliseconds";
    // The number of peers is known only at run time, which an initializer list cannot express, so
    // the header and samples are appended separately.
    AppendHeader(out, kPing, "gauge", "Round-trip ping per connected peer.");
    for (const HealthPeer& peer : s.peers) {
        // Connection 3 with player 1 and a ping of 12.5 ms ends in {connection="3",player="1"}
        // 12.5. A peer without a player shows player="255". The connection id keeps the label sets
        // of such peers apart.
        AppendSample(out, kPing, fmt::format(R"({{connection="{}",player="{}"}})", peer.id, peer.playerID),
                     Double(peer.pingMs));
    }
    return out;
}

}  // namespace kavo::app
