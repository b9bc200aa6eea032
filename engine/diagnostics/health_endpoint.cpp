/*
 * Answers HTTP monitoring requests from a stored copy of the engine's state. Start registers the
 * routes, binds the port and prepares the socket, and only then stores the server in the object
 * and launches the listener thread; Stop undoes this in reverse. PublishSnapshot writes the copy
 * and each data route reads it through GetSnapshot, so the mutex is held just for the copying and
 * not while a body is built.
 */
#include "engine/diagnostics/health_endpoint.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/core/platform/platform_time.h"
#include "engine/core/platform/signal_stack.h"
#include "engine/diagnostics/metrics_text.h"
#include "engine/diagnostics/private/health_http_server.h"
#include "engine/diagnostics/status_document.h"

namespace kavo::app {

namespace {

constexpr std::size_t kRequestThreads = 2;

}  // namespace

// Lives on the heap behind m_server, so its address stays the same while the listener thread uses
// it. loopEnded is set by that thread and read by Start.
struct HealthEndpoint::Server {
    diagnostics::HealthHttpServer http{kRequestThreads, diagnostics::ConnectionLimits{}};
    std::atomic<bool> loopEnded{false};  // the accept loop returned (or never ran)
};

namespace {

// Every route is a GET without a body. The library's own limit is none, so
// a client could make the process buffer a request body of any size.
constexpr std::size_t kMaxRequestBodyBytes = 8 * 1024;
constexpr const char* kJson = "application/json";
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* kHelpText =
    "KavoEngine health endpoint\n"
    "  GET /health   liveness (200 ok / 503 unhealthy)\n"
    "  GET /status   JSON status snapshot\n"
    "  GET /metrics  Prometheus text exposition\n";

// The verdict and the JSON fields come from the same snapshot and the same `now`, so the status
// code chosen from `healthy` cannot disagree with the body.
std::string HealthBody(const HealthSnapshot& snapshot, double now, bool& healthy) {
    std::string reason;
    healthy = snapshot.IsHealthy(now, &reason);
    nlohmann::json body = {
        {"connections", snapshot.connections},    {"draining", snapshot.draining},   {"role", snapshot.role},
        {"status", healthy ? "ok" : "unhealthy"}, {"uptimeSec", snapshot.uptimeSec},
    };
    if (!healthy) {
        body["reason"] = reason;
    }
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw out of the route.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Defined here because destroying the unique_ptr member needs the complete Server type, which the
// header only declares.
HealthEndpoint::HealthEndpoint() = default;

// A std::thread destroyed while still joinable terminates the process, so the listener has to be
// joined first.
HealthEndpoint::~HealthEndpoint() {
    Stop();
}

bool HealthEndpoint::Start(const std::string& host, std::uint16_t port) {
    if (m_running.load()) {
        return true;
    }
    // Held in a local until every step that can fail is done: an early return destroys it and
    // leaves m_server, m_port and m_running as they were.
    auto server = std::make_unique<Server>();
    diagnostics::HealthHttpServer& http = server->http;
    http.set_payload_max_length(kMaxRequestBodyBytes);

    // The handlers capture `this`, so the endpoint must outlive the serving; Stop ensures that by
    // joining before the members go.
    http.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
        bool healthy = false;
        const std::string body = HealthBody(GetSnapshot(), pal::GetTimeSeconds(), healthy);
        res.status = healthy ? 200 : 503;
        res.set_header("Cache-Control", "no-store");
        res.set_content(body, kJson);
    });
    http.Get("/status", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        const double now = pal::GetTimeSeconds();
        res.set_content(BuildStatusJson(GetSnapshot(), now), kJson);
    });
    http.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        const double now = pal::GetTimeSeconds();
        res.set_content(BuildMetricsText(GetSnapshot(), now), kMetricsType);
    });
    http.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content(kHelpText, "text/plain"); });

    int bound = port;
    if (port != 0) {
        if (!http.bind_to_port(host, port)) {
            core::Log(core::LogLevel::Error, "App", "HealthEndpoint: bind_to_port({}:{}) failed", host, port);
            return false;
        }
    } else {
        // Returns the port the system picked, which GetPort later reports; zero or less means
        // failure.
        bound = http.bind_to_any_port(host);
        if (bound <= 0) {
            core::Log(core::LogLevel::Error, "App", "HealthEndpoint: bind_to_any_port({}) failed", host);
            return false;
        }
    }
    if (!http.PrepareToServe()) {
        core::Log(core::LogLevel::Error, "App", "HealthEndpoint: cannot serve on {}:{}: {}", host, bound,
                  std::strerror(errno));
        return false;
    }
    m_server = std::move(server);
    m_port = static_cast<std::uint16_t>(bound);
    m_running = true;

    // Moving the unique_ptr did not move the Server, so this pointer holds until Stop resets
    // m_server after the join.
    Server* raw = m_server.get();
    m_listener = std::thread([raw] {
        pal::EnsureSignalStack();
        raw->http.Serve();
        raw->loopEnded = true;
    });
    // Testing loopEnded as well keeps this wait from running forever when Serve returns before
    // IsServing was ever seen true.
    while (!raw->http.IsServing() && !raw->loopEnded.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void HealthEndpoint::Stop() {
    if (!m_running.load() && !m_listener.joinable()) {
        return;
    }
    if (m_server) {
        // The accept loop ends; the pool finishes the requests it holds
        // before the loop returns.
        m_server->http.StopServing();
    }
    if (m_listener.joinable()) {
        m_listener.join();
    }
    // Only after the join, since the listener thread writes loopEnded inside this object as its
    // last step.
    m_server.reset();
    m_running = false;
    m_port = 0;
}

void HealthEndpoint::PublishSnapshot(const HealthSnapshot& snapshot) {
    std::lock_guard lock(m_mutex);
    m_snapshot = snapshot;
}

HealthSnapshot HealthEndpoint::GetSnapshot() const {
    std::lock_guard lock(m_mutex);
    return m_snapshot;
}

}  // namespace kavo::app
