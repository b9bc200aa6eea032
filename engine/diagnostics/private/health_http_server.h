#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/diagnostics/private/connection_stream.h"

namespace kavo::diagnostics {

/// Bounds on what clients can make the health server hold.
struct ConnectionLimits {
    std::size_t maxOpen = 256;            // connections held at once; the oldest idle one makes room
    double idleSeconds = 1.0;             // an idle connection (new or kept alive) is closed after this
    std::uint32_t maxRequestsPerConnection = 100;
    RequestLimits request;
};

/// The HTTP library's server with an accept loop of our own. The library's
/// loop gives each connection a worker for its whole life, so a handful of
/// idle connections occupies both workers and nobody else is answered. Here
/// the listener thread watches every open connection itself and hands one to
/// a worker only when a request has arrived; after the answer a kept-alive
/// connection comes back to the listener. Idle connections are closed after
/// `idleSeconds`, at most `maxOpen` are held (a new one pushes out the one
/// idle longest), and a request's head is bounded (431 beyond). Parsing,
/// routing and answering stay the library's.
class HealthHttpServer final : public httplib::Server {
public:
    HealthHttpServer(std::size_t workers, const ConnectionLimits& limits);
    ~HealthHttpServer() override;
    HealthHttpServer(const HealthHttpServer&) = delete;
    HealthHttpServer& operator=(const HealthHttpServer&) = delete;

    /// Readies the socket bound by bind_to_port or bind_to_any_port for
    /// Serve. False when there is none or the wake-up pipe cannot be made.
    [[nodiscard]] bool PrepareToServe();
    /// The accept loop; runs on the calling (listener) thread until
    /// StopServing, then lets the workers finish what they hold and closes
    /// every connection.
    void Serve();
    /// Ends Serve. Never from a worker or the listener thread.
    void StopServing();
    /// True from the start of Serve until it ends.
    [[nodiscard]] bool IsServing() const { return m_serving.load(); }
    /// Connections open right now (idle, waiting for a worker or in work).
    [[nodiscard]] std::size_t GetOpenConnections() const { return m_open.load(); }

private:
    struct Connection {
        int fd = -1;
        double idleSince = 0.0;  // pal::GetTimeSeconds
        std::uint32_t requests = 0;
    };

    // Listener side.
    // Takes a few new connections; false when out of descriptors with
    // nothing idle to close.
    [[nodiscard]] bool AcceptBatch(double now);
    void CloseOldestIdle();
    void CloseExpired(double now);
    void TakeReturned(double now);
    void Dispatch(const Connection& connection);
    void Wake();
    void DrainWakePipe();
    void CloseListening();

    // Worker side.
    void ServeConnection(Connection connection);
    void Return(Connection connection);
    // Closes a connection a worker held and wakes the listener, which may
    // be waiting for a free place.
    void Close(int fd);

    std::size_t m_workers;
    ConnectionLimits m_limits;
    std::unique_ptr<httplib::ThreadPool> m_pool;
    std::deque<Connection> m_idle;  // listener only; oldest idle first
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::atomic<bool> m_serving{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<std::size_t> m_open{0};

    std::mutex m_mutex;  // guards the two below
    std::vector<Connection> m_returned;  // kept-alive connections back from the workers
    bool m_listenerDone = false;
};

}  // namespace kavo::diagnostics
