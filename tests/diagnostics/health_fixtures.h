/*
 * Builds two fixed health snapshots, one of a networked server and one of an engine without
 * networking, for tests to compare against known values. Each call returns a fresh object, so a
 * test can change fields before publishing it. Endpoint tests replace publishedAt with a time from
 * the live clock.
 */
#pragma once

#include <string>

#include "engine/diagnostics/health_snapshot.h"

namespace kavo::test {

/// A dedicated server's snapshot with every field set and two peers,
/// published at 100 s on the clock.
inline app::HealthSnapshot MakeServerSnapshot() {
    app::HealthSnapshot s;
    s.version = "0.1.0";
    s.buildConfig = "Shipping";
    s.platform = "Linux x64";
    s.role = "server";
    s.project = "Arena";
    s.gameModule = "OrlithHold";
    s.pid = 4242;
    s.headless = true;
    s.publishedAt = 100.0;
    s.uptimeSec = 12.5;
    s.frames = 300;
    s.ticks = 600;
    s.fixedDtSec = 0.015625;  // 64 Hz, exact in binary
    s.frameBusyMsAvg = 1.25;
    s.frameBusyMsMax = 4.5;
    s.framePeriodMsAvg = 16.5;
    s.networkEnabled = true;
    s.listening = true;
    s.port = 27015;
    s.connections = 2;
    s.maxConnections = 32;
    s.snapshotRate = 30;
    s.deltaReplication = true;
    s.encrypted = true;
    s.sessionGeneration = 3;
    s.serverKey = std::string(64, 'a');
    // These counters all differ, so two swapped in the output show up in a comparison.
    s.bytesSent = 1000;
    s.bytesReceived = 2000;
    s.datagramsSent = 10;
    s.datagramsReceived = 20;
    s.sendFailures = 4;
    s.rejectedDatagrams = 1;
    s.fragmentGroupsDropped = 6;
    s.resends = 5;
    s.snapshotsOut = 7;
    s.deltasOut = 8;
    s.replicationBytesOut = 900;
    s.snapshotsIn = 11;
    s.deltasApplied = 12;
    // Two entries, to agree with connections = 2 above.
    s.peers = {{1, 0, 12.5f}, {2, 255, 0.25f}};
    s.residentBytes = 1048576;
    return s;
}

/// An offline engine's snapshot: no networking, published at 100 s.
inline app::HealthSnapshot MakeOfflineSnapshot() {
    app::HealthSnapshot s;
    s.version = "0.1.0";
    s.buildConfig = "Shipping";
    s.platform = "Linux x64";
    s.role = "none";
    // Fields not assigned here, such as project and peers, keep the defaults of HealthSnapshot.
    s.pid = 7;
    s.publishedAt = 100.0;
    s.uptimeSec = 12.345678;
    s.frames = 3;
    s.ticks = 2;
    // Unlike 1/64, 1/60 has no exact binary form.
    s.fixedDtSec = 1.0 / 60.0;
    s.residentBytes = 5;
    return s;
}

}  // namespace kavo::test
