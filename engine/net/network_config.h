#pragma once

#include <cstdint>

namespace kavo::net {

/// How a network manager runs; copied in by NetworkManager::Initialize.
struct NetworkConfig {
    std::uint32_t maxConnections = 32;     // clients a server keeps (1..1024 from the command line)
    std::uint32_t tickRate = 30;           // replication sends per second; 0: every fixed step
    float simulatedLatencyMs = 0.0f;       // outbound latency the transport adds
    float simulatedLoss = 0.0f;            // fraction 0..1 of outbound datagrams dropped
    float simulatedJitterMs = 0.0f;        // +/- around the latency
    std::uint16_t port = 27015;            // the start-up's port; the manager does not read it
    float timeoutSeconds = 10.0f;          // silence after which a connection is dropped; <= 0: never
    float reconnectDelaySeconds = 2.0f;    // wait before each reconnect attempt
    std::uint32_t reconnectAttempts = 5;   // attempts after losing the server; 0: none
    bool deltaReplication = true;          // per-connection deltas (true) or full snapshots
};

}  // namespace kavo::net
