#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/diagnostics/private/request_head_scanner.h"

namespace kavo::diagnostics {

/// Bounds on what clients can make the health server hold.
struct ConnectionLimits {
    std::size_t maxOpen = 256;            // connections held at once; the one waiting longest makes room
    double idleSeconds = 1.0;             // a connection without a request (new or kept alive) is closed after this
    std::uint32_t maxRequestsPerConnection = 100;  // then the last answer says close, and the connection is closed cleanly
    std::size_t maxPendingAnswerBytes = 64 * 1024;  // answers a worker queues before the client has read them
    std::uint32_t requestsPerTurn = 8;    // pipelined requests a worker answers before the connection queues again
    RequestLimits request;
};

/// The HTTP library's server with an event loop of our own. The library's
/// loop gives each connection a worker for its whole life, so a handful of
/// idle or slow connections occupies both workers and nobody else is
/// answered. Here the listener thread does every socket read and write
/// itself, without blocking: it collects each request in memory and hands a
/// connection to a worker only once a whole request has arrived, and it
/// sends the answers the workers leave behind. A slow client therefore never
/// holds a worker: it only holds its own place, until its deadline
/// (`idleSeconds` without a request, `request.timeoutSeconds` for a request
/// to arrive or its answer to leave). At most `maxOpen` connections are held
/// (a new one pushes out the one that has waited longest). A request whose
/// framing is bad or too large gets one answer (400, 411, 413, 431) and the
/// connection is closed; so is a connection after `maxRequestsPerConnection`
/// requests. Closing first sends every answer, then shuts writing down and
/// reads what the client still sends for a while, so no answer is lost to a
/// reset. Whole requests wait in a queue for the workers, where a /health
/// probe goes ahead of every other request, and a connection with many
/// pipelined requests gets a few answered per turn. Parsing, routing and
/// answering stay the library's.
class HealthHttpServer final : public httplib::Server {
public:
    HealthHttpServer(std::size_t workers, const ConnectionLimits& limits);
    ~HealthHttpServer() override;
    HealthHttpServer(const HealthHttpServer&) = delete;
    HealthHttpServer& operator=(const HealthHttpServer&) = delete;

    /// Readies the socket bound by bind_to_port or bind_to_any_port for
    /// Serve. False when there is none or the wake-up pipe cannot be made.
    [[nodiscard]] bool PrepareToServe();
    /// The event loop; runs on the calling (listener) thread until
    /// StopServing, then lets the workers finish what they hold and closes
    /// every connection.
    void Serve();
    /// Ends Serve. Never from a worker or the listener thread.
    void StopServing();
    /// True from the start of Serve until it ends.
    [[nodiscard]] bool IsServing() const { return m_serving.load(); }
    /// Connections open right now.
    [[nodiscard]] std::size_t GetOpenConnections() const { return m_open.load(); }

private:
    struct Connection {
        explicit Connection(int socket, double now, const RequestLimits& limits)
            : fd(socket), since(now), scanner(limits) {}
        int fd = -1;
        double since = 0.0;       // pal::GetTimeSeconds: start of what it waits for now
        std::string input;        // received bytes not yet answered
        std::string output;       // answers not yet sent
        RequestHeadScanner scanner;  // over `input`, for the request at its front
        std::uint32_t requests = 0;
        bool inWork = false;      // a worker holds it; the listener leaves it alone
        bool closing = false;     // no more requests: send `output`, then close cleanly
        bool peerClosed = false;  // the client shut its side down; nothing more will arrive
        bool lingering = false;   // writing is shut down; what arrives is dropped until the close
        std::size_t lingered = 0;  // bytes dropped while lingering
    };

    // Listener side.
    // Takes a few new connections; false when out of descriptors with
    // nothing to push out.
    [[nodiscard]] bool AcceptBatch(double now);
    // The held connection (not with a worker) that has waited longest.
    [[nodiscard]] Connection* FindLongestWaiting() const;
    // True when a new connection could push one out.
    [[nodiscard]] bool CanMakeRoom();
    // Closes the connection that has waited longest, else the one queued
    // longest for a worker (never a probe); false when every connection is
    // being answered.
    bool PushOutLongestWaiting();
    // Moves a connection on after it read or wrote: sends, hands a whole
    // request to a worker, refuses, or starts the close.
    void Advance(Connection& c, double now);
    void ReadFrom(Connection& c, double now);
    void WriteTo(Connection& c, double now);
    void Refuse(Connection& c, const char* answer, double now);
    void StartLinger(Connection& c, double now);
    [[nodiscard]] double DeadlineOf(const Connection& c) const;
    void CloseConnection(Connection& c);
    void TakeReturned(double now);
    void Wake();
    void DrainWakePipe();
    void CloseListening();

    // Worker side.
    // Queues a connection with a whole request; a health probe goes ahead of
    // everything else waiting.
    void Enqueue(Connection& c);
    void RunWorker();
    // Answers the whole requests at the front of the input, a few per turn.
    void ServeRequests(Connection& c);

    std::size_t m_workers;
    ConnectionLimits m_limits;
    std::vector<std::thread> m_threads;
    std::mutex m_queueMutex;  // guards the three below
    std::condition_variable m_queueWake;
    std::deque<Connection*> m_probes;    // their next request is GET or HEAD /health
    std::deque<Connection*> m_requests;  // everything else
    bool m_workersStop = false;
    std::vector<std::unique_ptr<Connection>> m_connections;  // listener only
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::atomic<bool> m_serving{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<std::size_t> m_open{0};

    std::mutex m_mutex;  // guards the one below
    std::vector<Connection*> m_returned;  // back from the workers
};

}  // namespace kavo::diagnostics
