#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavo::app {

/// One connection as the health endpoint reports it.
struct HealthPeer {
    std::uint32_t id = 0;          // connection id
    std::uint32_t playerID = 255;  // 255 while no player is assigned
    float pingMs = 0.0f;           // round-trip time, milliseconds
};

/// Everything the health endpoint reports: a plain copy the main thread
/// publishes, so the endpoint's threads never touch engine state. A new
/// record is empty (zeros, empty strings, no peers); publishedAt 0 means
/// nothing was published yet.
struct HealthSnapshot {
    std::string version;
    std::string buildConfig;
    std::string platform;
    std::string role;  // "server", "client" or "none"
    std::string project;
    std::string gameModule;  // empty when no game module runs
    std::uint32_t pid = 0;
    bool headless = false;
    double publishedAt = 0.0;  // seconds of pal::GetTimeSeconds
    double uptimeSec = 0.0;
    bool draining = false;  // shutdown in progress
    std::uint64_t frames = 0;
    std::uint64_t ticks = 0;
    double fixedDtSec = 0.0;
    double frameBusyMsAvg = 0.0;  // CPU work per frame over the last publish window
    double frameBusyMsMax = 0.0;
    double framePeriodMsAvg = 0.0;  // wall time between frames over the window
    bool networkEnabled = false;    // a network manager exists
    bool listening = false;         // the server's UDP socket is bound
    std::uint16_t port = 0;
    std::uint32_t connections = 0;
    std::uint32_t maxConnections = 0;
    std::uint32_t snapshotRate = 0;  // replication snapshots per second
    bool deltaReplication = false;   // else full snapshots
    bool encrypted = false;
    bool reconnecting = false;
    std::uint32_t sessionGeneration = 0;
    std::string serverKey;  // 64 hex digits on a server; may be empty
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
    std::vector<HealthPeer> peers;
    std::uint64_t residentBytes = 0;  // resident memory of the process; 0 when unknown

    /// The liveness verdict at `now` (seconds of pal::GetTimeSeconds). With a
    /// reason string given, it receives the reason of an unhealthy verdict and
    /// is emptied on a healthy one.
    [[nodiscard]] bool IsHealthy(double now, std::string* reason = nullptr) const;
};

}  // namespace kavo::app
