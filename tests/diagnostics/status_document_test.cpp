/*
 * Checks the JSON status document that BuildStatusJson makes from a HealthSnapshot and a current
 * time. One test compares the whole text byte for byte; the others parse the result and look at
 * single parts, so they do not depend on layout. Fixture snapshots supply most of the input, and
 * some tests alter a copy before building.
 */
#include "engine/diagnostics/status_document.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/diagnostics/health_fixtures.h"

namespace kavo::app {
namespace {

TEST(StatusDocumentTest, ServerDocumentWithEveryField) {
    // Keys come out sorted and indented by two spaces, with no newline at the end. Doubles keep a
    // decimal point (64.0) while counts do not, so a changed field type shows up here too.
    const std::string expected = R"({
  "engine": {
    "buildConfig": "Shipping",
    "draining": false,
    "headless": true,
    "pid": 4242,
    "platform": "Linux x64",
    "uptimeSec": 12.5,
    "version": "0.1.0"
  },
  "game": {
    "gameModule": "OrlithHold",
    "project": "Arena"
  },
  "loop": {
    "fixedDtSec": 0.015625,
    "frameBusyMsAvg": 1.25,
    "frameBusyMsMax": 4.5,
    "framePeriodMsAvg": 16.5,
    "frames": 300,
    "simHz": 64.0,
    "ticks": 600
  },
  "network": {
    "bytesReceived": 2000,
    "bytesSent": 1000,
    "connections": 2,
    "datagramsReceived": 20,
    "datagramsSent": 10,
    "enabled": true,
    "encrypted": true,
    "fragmentGroupsDropped": 6,
    "listening": true,
    "maxConnections": 32,
    "peers": [
      {
        "id": 1,
        "pingMs": 12.5,
        "playerID": 0
      },
      {
        "id": 2,
        "pingMs": 0.25,
        "playerID": 255
      }
    ],
    "port": 27015,
    "reconnecting": false,
    "rejectedDatagrams": 1,
    "replication": "delta",
    "replicationStats": {
      "deltasApplied": 12,
      "deltasOut": 8,
      "replicationBytesOut": 900,
      "snapshotsIn": 11,
      "snapshotsOut": 7
    },
    "resends": 5,
    "role": "server",
    "sendFailures": 4,
    "serverKey": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "sessionGeneration": 3,
    "snapshotRate": 30
  },
  "process": {
    "residentBytes": 1048576
  },
  "snapshotAgeSec": 1.5,
  "status": "ok"
})";
    EXPECT_EQ(BuildStatusJson(test::MakeServerSnapshot(), 101.5), expected);
}

TEST(StatusDocumentTest, OfflineNetworkHoldsOnlyEnabledAndRole) {
    const nlohmann::json doc = nlohmann::json::parse(BuildStatusJson(test::MakeOfflineSnapshot(), 101.0));
    // Whole-object equality, so a port, a peer list or another extra key fails.
    EXPECT_EQ(doc["network"], nlohmann::json({{"enabled", false}, {"role", "none"}}));
    // A step of 1/60 s has no exact binary form, so the rate is compared with a tolerance.
    EXPECT_NEAR(doc["loop"]["simHz"].get<double>(), 60.0, 1e-9);
    EXPECT_FALSE(doc.contains("reason"));
}

TEST(StatusDocumentTest, EdgeCases) {
    // Before any publish: unhealthy, with the reason and an age of -1.
    const nlohmann::json empty = nlohmann::json::parse(BuildStatusJson(HealthSnapshot{}, 50.0));
    EXPECT_EQ(empty["status"], "unhealthy");
    EXPECT_EQ(empty["reason"], "no snapshot published yet");
    EXPECT_EQ(empty["snapshotAgeSec"], -1.0);
    // An infinite rate would be written as null by nlohmann and fail this comparison.
    EXPECT_EQ(empty["loop"]["simHz"], 0.0);

    // No peers gives an empty array; an empty key is left out; full replication.
    HealthSnapshot s = test::MakeServerSnapshot();
    s.peers.clear();
    s.serverKey.clear();
    s.deltaReplication = false;
    s.listening = false;
    const nlohmann::json doc = nlohmann::json::parse(BuildStatusJson(s, 101.0));
    EXPECT_EQ(doc["network"]["peers"], nlohmann::json::array());
    // doc is const, where operator[] needs an existing key, so absence is tested with contains().
    EXPECT_FALSE(doc["network"].contains("serverKey"));
    EXPECT_EQ(doc["network"]["replication"], "full");
    EXPECT_EQ(doc["status"], "unhealthy");
    EXPECT_EQ(doc["reason"], "server not listening");
}

TEST(StatusDocumentTest, NamesThatAreNotUtf8AreReplacedNotFatal) {
    HealthSnapshot s = test::MakeOfflineSnapshot();
    // The byte 0xFF never occurs in UTF-8, and nlohmann's default dump throws on it; here it has
    // to become U+FFFD, the bytes EF BF BD.
    s.project = "bad\xff name";
    const nlohmann::json doc = nlohmann::json::parse(BuildStatusJson(s, 101.0));
    EXPECT_EQ(doc["game"]["project"], "bad\xEF\xBF\xBD name");
}

}  // namespace
}  // namespace kavo::app
