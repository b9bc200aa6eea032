#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/diagnostics/health_snapshot.h"

namespace kavo::app {

/// A small embedded HTTP server that answers monitoring tools from the last
/// published snapshot: GET /health (200 or 503), /status (JSON), /metrics
/// (Prometheus text) and / (help). A listener thread does all socket work
/// without blocking and hands only whole requests to two worker threads, so
/// neither idle nor slow clients keep a monitor waiting: a connection gets
/// about a second to send its request (and its answer a second to leave), at
/// most 256 are held (the one waiting longest gives way), a request head is
/// bounded (431 beyond), a bad request gets one 400 and the close, Range
/// headers are ignored, and a connection is closed cleanly after 100
/// requests. The only shared state is the snapshot, copied in and out under
/// one lock. Start, Stop and PublishSnapshot belong to the main thread.
class HealthEndpoint {
public:
    HealthEndpoint();
    ~HealthEndpoint();  // stops the server
    HealthEndpoint(const HealthEndpoint&) = delete;
    HealthEndpoint& operator=(const HealthEndpoint&) = delete;

    /// Binds host:port (port 0 asks the system for a free one) and starts
    /// serving. True when bound and listening (also when already running);
    /// false, with an error line, when the address cannot be bound.
    [[nodiscard]] bool Start(const std::string& host, std::uint16_t port);

    /// Closes the listening socket, lets the workers finish what they hold
    /// and joins the threads. Safe when not started, and twice.
    void Stop();

    /// Replaces the stored snapshot.
    void PublishSnapshot(const HealthSnapshot& snapshot);

    /// A copy of the stored snapshot.
    [[nodiscard]] HealthSnapshot GetSnapshot() const;

    /// The bound port; 0 when stopped.
    [[nodiscard]] std::uint16_t GetPort() const { return m_port.load(); }
    [[nodiscard]] bool IsRunning() const { return m_running.load(); }

private:
    struct Server;  // the HTTP library's server, kept out of this header

    std::unique_ptr<Server> m_server;
    std::thread m_listener;
    mutable std::mutex m_mutex;  // guards m_snapshot
    HealthSnapshot m_snapshot;
    std::atomic<bool> m_running{false};
    std::atomic<std::uint16_t> m_port{0};
};

}  // namespace kavo::app
