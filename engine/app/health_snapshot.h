#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavo::app {

/// One connection as the health endpoint reports it.
struct HealthPeerRow {
    std::uint32_t id = 0;
    std::uint8_t playerID = 255;  // 255: no player assigned
    float pingMs = 0.0f;          // round-trip time
};

/// Everything the health endpoint reports: a plain copy the main thread
/// publishes, so the endpoint's threads never touch engine state. Field names
/// are the endpoint's keys.
struct HealthSnapshot {
    std::string version;
    std::string buildConfig;
    std::string platform;
    std::string role;  // "server", "client" or "none"
    std::string project;
    std::string gameModule;
    std::uint32_t pid = 0;
    bool headless = false;
    double publishTime = 0.0;  // seconds of pal::GetTimeSeconds
    double uptimeSec = 0.0;
    bool draining = false;
    std::uint64_t frames = 0;
    std::uint64_t ticks = 0;
    double fixedDtSec = 0.0;
    double frameBusyMsAvg = 0.0;
    double frameBusyMsMax = 0.0;
    double framePeriodMsAvg = 0.0;
    bool enabled = false;
    bool listening = false;
    std::uint16_t port = 0;
    std::uint32_t connections = 0;
    std::uint32_t maxConnections = 0;
    std::uint32_t snapshotRate = 0;
    bool replication = false;
    bool encrypted = false;
    bool reconnecting = false;
    std::uint32_t sessionGeneration = 0;
    std::string serverKey;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t datagramsSent = 0;
    std::uint64_t datagramsReceived = 0;
    std::uint64_t sendFailures = 0;
    std::uint64_t rejectedDatagrams = 0;
    std::uint64_t fragmentGroupsDropped = 0;
    std::uint64_t resends = 0;
    std::uint64_t snapshotsOut = 0;
    std::uint64_t deltasOut = 0;
    std::uint64_t replicationBytesOut = 0;
    std::uint64_t snapshotsIn = 0;
    std::uint64_t deltasApplied = 0;
    std::vector<HealthPeerRow> peers;
    std::uint64_t residentBytes = 0;  // resident set size; 0 when unknown
};

/// The frame-time window the main loop sums between two snapshots.
struct HealthWindow {
    double busyMsSum = 0.0;
    double busyMsMax = 0.0;
    double periodMsSum = 0.0;
    std::uint32_t frames = 0;
};

/// Fills the three frame fields from the window (zeros for an empty one).
void FillFrameStatistics(HealthSnapshot& snapshot, const HealthWindow& window);

/// The process's resident memory in bytes (from /proc/self/statm); 0 when it
/// cannot be read.
[[nodiscard]] std::uint64_t ReadResidentBytes();

}  // namespace kavo::app
