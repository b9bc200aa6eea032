/*
 * Runs the health verdict over a table of snapshots and checks the values a new record starts
 * with. Each row fills a fresh HealthSnapshot, asks for the verdict at a given time with and
 * without a reason string, and compares the answers. The clock is passed in as plain seconds, so
 * no row waits in real time.
 */
#include "engine/diagnostics/health_snapshot.h"

#include <gtest/gtest.h>

#include "tests/diagnostics/health_fixtures.h"

namespace kavo::app {
namespace {

TEST(HealthSnapshotTest, VerdictRulesInOrder) {
    struct Case {
        const char* what;
        double publishedAt;
        bool draining;
        bool networkEnabled;
        const char* role;
        bool listening;
        double now;
        bool healthy;
        const char* reason;
    };
    // An age of exactly 5 s (15.0 - 10.0) is still healthy, while 22.34 - 10.0 = 12.34 s fails and
    // prints as 12.3. The role match is exact, so "Server" skips the listening check.
    const Case cases[] = {
        {"nothing published", 0.0, false, false, "none", false, 50.0, false, "no snapshot published yet"},
        {"draining wins over a stall", 10.0, true, false, "none", false, 70.0, false, "draining: shutdown in progress"},
        {"exactly 5 s old", 10.0, false, false, "none", false, 15.0, true, ""},
        {"stalled", 10.0, false, false, "none", false, 22.34, false, "main loop stalled: last snapshot 12.3 s ago"},
        {"server not listening", 10.0, false, true, "server", false, 11.0, false, "server not listening"},
        {"server listening", 10.0, false, true, "server", true, 11.0, true, ""},
        {"client not listening", 10.0, false, true, "client", false, 11.0, true, ""},
        {"role named in other case", 10.0, false, true, "Server", false, 11.0, true, ""},
        {"offline server role", 10.0, false, false, "server", false, 11.0, true, ""},
    };
    for (const Case& c : cases) {
        HealthSnapshot s;
        s.publishedAt = c.publishedAt;
        s.draining = c.draining;
        s.networkEnabled = c.networkEnabled;
        s.role = c.role;
        s.listening = c.listening;
        // Starts non-empty so that a healthy verdict has to clear it.
        std::string reason = "stale";
        EXPECT_EQ(s.IsHealthy(c.now, &reason), c.healthy) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
        EXPECT_EQ(s.IsHealthy(c.now), c.healthy) << c.what;
    }
}

TEST(HealthSnapshotTest, NewRecordIsEmpty) {
    const HealthSnapshot s;
    // 0.0 doubles as the never-published mark in the first row above.
    EXPECT_EQ(s.publishedAt, 0.0);
    EXPECT_TRUE(s.role.empty());
    EXPECT_TRUE(s.peers.empty());
    EXPECT_FALSE(s.networkEnabled);
    EXPECT_EQ(HealthPeer{}.playerID, 255u);  // unassigned
}

}  // namespace
}  // namespace kavo::app
