/*
 * Pins the metrics text that BuildMetricsText makes from a HealthSnapshot and a current time. Two
 * literals hold exact output, one for an engine without networking and one for the block a server
 * appends; the tests compare against them and then alter fixture snapshots to reach edge cases.
 * The last test feeds the text to promtool, so Prometheus's own parser judges the format too. A
 * change to a family's name, help, order or number format has to be made in the literals as well.
 */
#include "engine/diagnostics/metrics_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"
#include "tests/diagnostics/health_fixtures.h"

namespace kavo::app {
namespace {

// The whole output for the offline fixture, so an added, missing or reordered line fails. Empty
// project and module names still appear as empty labels, and uptime shows six significant digits,
// 12.3457.
constexpr const char* kOfflineText =
    "# HELP kavo_up 1 when the main loop is ticking and (servers) the UDP listener is up.\n"
    "# TYPE kavo_up gauge\n"
    "kavo_up 1\n"
    "# HELP kavo_info Build and session identity (value is always 1).\n"
    "# TYPE kavo_info gauge\n"
    "kavo_info{version=\"0.1.0\",build=\"Shipping\",platform=\"Linux x64\",role=\"none\",project=\"\",module=\"\"} 1\n"
    "# HELP kavo_uptime_seconds Seconds since the engine booted.\n"
    "# TYPE kavo_uptime_seconds gauge\n"
    "kavo_uptime_seconds 12.3457\n"
    "# HELP kavo_draining 1 while shutdown is in progress.\n"
    "# TYPE kavo_draining gauge\n"
    "kavo_draining 0\n"
    "# HELP kavo_frames_total Main-loop frames since boot.\n"
    "# TYPE kavo_frames_total counter\n"
    "kavo_frames_total 3\n"
    "# HELP kavo_sim_ticks_total Fixed-timestep simulation ticks since boot.\n"
    "# TYPE kavo_sim_ticks_total counter\n"
    "kavo_sim_ticks_total 2\n"
    "# HELP kavo_sim_hz Configured fixed simulation rate.\n"
    "# TYPE kavo_sim_hz gauge\n"
    "kavo_sim_hz 60\n"
    "# HELP kavo_frame_busy_milliseconds CPU work per frame over the last publish window (excludes pacing sleep).\n"
    "# TYPE kavo_frame_busy_milliseconds gauge\n"
    "kavo_frame_busy_milliseconds{stat=\"avg\"} 0\n"
    "kavo_frame_busy_milliseconds{stat=\"max\"} 0\n"
    "# HELP kavo_frame_period_milliseconds Average wall time between frames over the last publish window.\n"
    "# TYPE kavo_frame_period_milliseconds gauge\n"
    "kavo_frame_period_milliseconds 0\n"
    "# HELP kavo_process_resident_bytes Resident (working-set) memory of the process.\n"
    "# TYPE kavo_process_resident_bytes gauge\n"
    "kavo_process_resident_bytes 5\n";

// Everything after the resident-memory line of a server, up to the end of the text. Both ping
// samples share one HELP and TYPE pair, and player 255, the unassigned id, is printed as an
// ordinary label value.
constexpr const char* kNetworkTail =
    "# HELP kavo_net_listening 1 when the server UDP socket is bound.\n"
    "# TYPE kavo_net_listening gauge\n"
    "kavo_net_listening 1\n"
    "# HELP kavo_net_connections Connected peers.\n"
    "# TYPE kavo_net_connections gauge\n"
    "kavo_net_connections 2\n"
    "# HELP kavo_net_max_connections Configured player cap.\n"
    "# TYPE kavo_net_max_connections gauge\n"
    "kavo_net_max_connections 32\n"
    "# HELP kavo_net_snapshot_rate_hz Replication snapshots per second.\n"
    "# TYPE kavo_net_snapshot_rate_hz gauge\n"
    "kavo_net_snapshot_rate_hz 30\n"
    "# HELP kavo_net_bytes_total Transport payload bytes.\n"
    "# TYPE kavo_net_bytes_total counter\n"
    "kavo_net_bytes_total{direction=\"sent\"} 1000\n"
    "kavo_net_bytes_total{direction=\"received\"} 2000\n"
    "# HELP kavo_net_datagrams_total UDP datagrams.\n"
    "# TYPE kavo_net_datagrams_total counter\n"
    "kavo_net_datagrams_total{direction=\"sent\"} 10\n"
    "kavo_net_datagrams_total{direction=\"received\"} 20\n"
    "# HELP kavo_net_send_failures_total sendto failures.\n"
    "# TYPE kavo_net_send_failures_total counter\n"
    "kavo_net_send_failures_total 4\n"
    "# HELP kavo_net_rejected_datagrams_total Datagrams refused by admission (bad magic/version, unknown peer, "
    "failed auth).\n"
    "# TYPE kavo_net_rejected_datagrams_total counter\n"
    "kavo_net_rejected_datagrams_total 1\n"
    "# HELP kavo_net_fragment_groups_dropped_total Oversize-message fragment groups dropped (timeout/eviction).\n"
    "# TYPE kavo_net_fragment_groups_dropped_total counter\n"
    "kavo_net_fragment_groups_dropped_total 6\n"
    "# HELP kavo_net_resends_total Reliable-channel retransmissions.\n"
    "# TYPE kavo_net_resends_total counter\n"
    "kavo_net_resends_total 5\n"
    "# HELP kavo_replication_snapshots_total Replication snapshots serialized (out) / applied (in).\n"
    "# TYPE kavo_replication_snapshots_total counter\n"
    "kavo_replication_snapshots_total{direction=\"out\"} 7\n"
    "kavo_replication_snapshots_total{direction=\"in\"} 11\n"
    "# HELP kavo_replication_deltas_total Per-connection deltas sent (out) / applied (in).\n"
    "# TYPE kavo_replication_deltas_total counter\n"
    "kavo_replication_deltas_total{direction=\"out\"} 8\n"
    "kavo_replication_deltas_total{direction=\"in\"} 12\n"
    "# HELP kavo_replication_bytes_total Replication payload bytes serialized.\n"
    "# TYPE kavo_replication_bytes_total counter\n"
    "kavo_replication_bytes_total 900\n"
    "# HELP kavo_net_peer_ping_milliseconds Round-trip ping per connected peer.\n"
    "# TYPE kavo_net_peer_ping_milliseconds gauge\n"
    "kavo_net_peer_ping_milliseconds{connection=\"1\",player=\"0\"} 12.5\n"
    "kavo_net_peer_ping_milliseconds{connection=\"2\",player=\"255\"} 0.25\n";

// Equality with the full literal also proves that no kavo_net or kavo_replication family is
// written when networking is off.
TEST(MetricsTextTest, OfflineEngineStopsAfterResidentMemory) {
    EXPECT_EQ(BuildMetricsText(test::MakeOfflineSnapshot(), 101.0), kOfflineText);
}

TEST(MetricsTextTest, ServerAddsTheNetworkFamiliesAndOnePingLinePerPeer) {
    const std::string text = BuildMetricsText(test::MakeServerSnapshot(), 101.5);
    // The last line that offline and server output share marks where the server block starts. The
    // byte count keeps all seven digits; in the six-digit form used for uptime it would read
    // 1.04858e+06.
    const std::string head = "kavo_process_resident_bytes 1048576\n";
    const std::size_t tail = text.find(head);
    // Must stop the test here: npos plus the 36 characters of head would wrap to 35 and cut the
    // text at a meaningless place.
    ASSERT_NE(tail, std::string::npos);
    EXPECT_EQ(text.substr(tail + head.size()), kNetworkTail);
    EXPECT_NE(text.find("kavo_info{version=\"0.1.0\",build=\"Shipping\",platform=\"Linux x64\",role=\"server\","
                        "project=\"Arena\",module=\"OrlithHold\"} 1\n"),
              std::string::npos);
    // Derived from the fixed step: 1 / 0.015625 s = 64.
    EXPECT_NE(text.find("kavo_sim_hz 64\n"), std::string::npos);
    EXPECT_NE(text.find("kavo_frame_busy_milliseconds{stat=\"max\"} 4.5\n"), std::string::npos);
}

TEST(MetricsTextTest, EdgeCases) {
    // Starts from the server fixture because the offline text has no ping family to lose; with an
    // empty peer list even its HELP and TYPE lines must go.
    HealthSnapshot s = test::MakeServerSnapshot();
    s.peers.clear();
    s.uptimeSec = 1234567.0;
    // A zero step has no reciprocal; the rate must come out as 0, not infinity.
    s.fixedDtSec = 0.0;
    // Draining alone pulls kavo_up to 0, though the fixture is listening and recent.
    s.draining = true;
    // The project holds a backslash followed by the letter n, the module a real newline. Escaping
    // keeps them apart in the output: the first becomes two backslashes and n, the second one
    // backslash and n.
    s.project = "say \"hi\"\\now";
    s.gameModule = "line\nbreak";
    const std::string text = BuildMetricsText(s, 101.0);
    EXPECT_EQ(text.find("kavo_net_peer_ping_milliseconds"), std::string::npos);
    EXPECT_NE(text.find("kavo_uptime_seconds 1.23457e+06\n"), std::string::npos);
    EXPECT_NE(text.find("kavo_sim_hz 0\n"), std::string::npos);
    EXPECT_NE(text.find("kavo_up 0\n"), std::string::npos);
    EXPECT_NE(text.find("kavo_draining 1\n"), std::string::npos);
    EXPECT_NE(text.find(R"(project="say \"hi\"\\now",module="line\nbreak"})"), std::string::npos);
}

// promtool parses the text and lints it. With a peer connected exactly
// three lints remain, all on family names the format fixes (units in
// milliseconds); the README lists the same three.
TEST(MetricsTextTest, PromtoolAcceptsTheText) {
    test::TempDir dir;
    HealthSnapshot s = test::MakeServerSnapshot();
    // The ping family and its lint vanish without a peer, which would leave two lints instead of
    // three.
    ASSERT_FALSE(s.peers.empty());
    s.project = "quote \" and \\ back";
    const std::string path = dir / "metrics.txt";
    test::WriteTestFile(path, BuildMetricsText(s, 101.0));
    test::ProcessOptions options;
    options.stdinFile = path;
    const test::ProcessResult r = test::RunProcess("/usr/bin/promtool", {"check", "metrics"}, options);
    // Only 127, the usual code for a command not found, is ruled out; lint findings alone already
    // make promtool exit with a nonzero code.
    ASSERT_NE(r.exitCode, 127) << "promtool is missing (scripts/setup.sh installs prometheus)";
    // Joined so that it does not matter which stream carries the lints.
    const std::string output = r.out + r.err;
    EXPECT_EQ(output.find("error"), std::string::npos) << output;
    std::vector<std::string> lints;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        lints.push_back(line);
    }
    // The order of promtool's findings is not part of the check; the expected list is in sorted
    // order.
    std::sort(lints.begin(), lints.end());
    EXPECT_EQ(lints, (std::vector<std::string>{
                         R"(kavo_frame_busy_milliseconds use base unit "seconds" instead of "milliseconds")",
                         R"(kavo_frame_period_milliseconds use base unit "seconds" instead of "milliseconds")",
                         R"(kavo_net_peer_ping_milliseconds use base unit "seconds" instead of "milliseconds")",
                     }))
        << output;
}

}  // namespace
}  // namespace kavo::app
