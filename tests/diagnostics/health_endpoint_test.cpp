#include "engine/diagnostics/health_endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/platform/platform_time.h"
#include "tests/common/engine_process.h"
#include "tests/common/log_capture.h"
#include "tests/diagnostics/health_fixtures.h"

namespace kavo::app {
namespace {

// A started endpoint on a free loopback port and a client for it.
class HealthEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(endpoint.Start("127.0.0.1", 0));
        ASSERT_NE(endpoint.GetPort(), 0);
        client = std::make_unique<httplib::Client>("127.0.0.1", endpoint.GetPort());
    }

    HealthEndpoint endpoint;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(HealthEndpointTest, BeforeAnyPublishEverythingIsUnhealthy) {
    const auto health = client->Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
    EXPECT_EQ(
        health->body,
        R"({"connections":0,"draining":false,"reason":"no snapshot published yet","role":"","status":"unhealthy","uptimeSec":0.0})");
    const auto status = client->Get("/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    const nlohmann::json doc = nlohmann::json::parse(status->body);
    EXPECT_EQ(doc["status"], "unhealthy");
    EXPECT_EQ(doc["snapshotAgeSec"], -1.0);
}

TEST_F(HealthEndpointTest, RoutesAnswerFromThePublishedSnapshot) {
    HealthSnapshot s = test::MakeServerSnapshot();
    s.publishedAt = pal::GetTimeSeconds();
    endpoint.PublishSnapshot(s);

    const auto health = client->Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->body, R"({"connections":2,"draining":false,"role":"server","status":"ok","uptimeSec":12.5})");
    EXPECT_EQ(health->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(health->get_header_value("Content-Type"), "application/json");

    const auto status = client->Get("/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_EQ(status->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(status->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(status->body)["game"]["project"], "Arena");

    const auto metrics = client->Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    EXPECT_EQ(metrics->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(metrics->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_NE(metrics->body.find("kavo_up 1\n"), std::string::npos);

    const auto help = client->Get("/");
    ASSERT_TRUE(help);
    EXPECT_EQ(help->status, 200);
    EXPECT_FALSE(help->has_header("Cache-Control"));
    EXPECT_EQ(help->get_header_value("Content-Type"), "text/plain");
    EXPECT_EQ(help->body,
              "KavoEngine health endpoint\n"
              "  GET /health   liveness (200 ok / 503 unhealthy)\n"
              "  GET /status   JSON status snapshot\n"
              "  GET /metrics  Prometheus text exposition\n");

    for (const char* path : {"/healthz", "/status/"}) {
        const auto missing = client->Get(path);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404) << path;
    }
}

TEST_F(HealthEndpointTest, DrainingAnswers503WhileStatusStays200) {
    HealthSnapshot s = test::MakeOfflineSnapshot();
    s.publishedAt = pal::GetTimeSeconds();
    s.draining = true;
    endpoint.PublishSnapshot(s);
    const auto health = client->Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
    EXPECT_EQ(nlohmann::json::parse(health->body)["reason"], "draining: shutdown in progress");
    const auto status = client->Get("/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
}

TEST_F(HealthEndpointTest, StartAgainKeepsThePortAndStopIsIdempotent) {
    const std::uint16_t port = endpoint.GetPort();
    EXPECT_TRUE(endpoint.Start("127.0.0.1", 0));
    EXPECT_EQ(endpoint.GetPort(), port);
    endpoint.Stop();
    EXPECT_FALSE(endpoint.IsRunning());
    EXPECT_EQ(endpoint.GetPort(), 0);
    endpoint.Stop();
    EXPECT_FALSE(client->Get("/health"));  // the socket is closed
}

// The endpoint's sockets in this process: the listener and the accepted
// connections whose local port is the endpoint's.
struct EndpointSockets {
    std::vector<int> listeners;
    std::vector<int> accepted;
};

EndpointSockets FindEndpointSockets(std::uint16_t port) {
    EndpointSockets found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (error || !target.starts_with("socket:")) {
            continue;
        }
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port) {
            continue;
        }
        int listening = 0;
        socklen_t size = sizeof listening;
        ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size);
        (listening ? found.listeners : found.accepted).push_back(fd);
    }
    return found;
}

// Pollers keep connections alive and reconnect in bursts: answers leave at
// once instead of waiting for the client's delayed acknowledgement, and the
// listen queue holds a burst of connection attempts instead of five.
TEST_F(HealthEndpointTest, AnswersLeaveAtOnceAndTheListenQueueHoldsABurst) {
    client->set_keep_alive(true);
    ASSERT_TRUE(client->Get("/health"));
    const EndpointSockets sockets = FindEndpointSockets(endpoint.GetPort());
    ASSERT_EQ(sockets.listeners.size(), 1u);
    ASSERT_EQ(sockets.accepted.size(), 1u);  // the kept-alive connection, server side
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(::getsockopt(sockets.accepted[0], IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_EQ(noDelay, 1);

    // ss reports a listening socket's queue limit as its Send-Q.
    int systemLimit = SOMAXCONN;
    std::ifstream("/proc/sys/net/core/somaxconn") >> systemLimit;
    const test::ProcessResult ss = test::RunProcess(
        "/usr/bin/ss", {"-ltnH", "sport = :" + std::to_string(endpoint.GetPort())});
    ASSERT_EQ(ss.exitCode, 0) << ss.err;
    std::istringstream row(ss.out);
    std::string state;
    int received = -1;
    int queueLimit = -1;
    row >> state >> received >> queueLimit;
    EXPECT_EQ(state, "LISTEN") << ss.out;
    EXPECT_EQ(queueLimit, std::min(SOMAXCONN, systemLimit)) << ss.out;
}

// A request body is never buffered beyond a small bound: the claim of a huge
// body is refused at once instead of being read into memory.
TEST_F(HealthEndpointTest, HugeRequestBodyIsRefused) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(endpoint.GetPort());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string request =
        "POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000000\r\n\r\n" + std::string(65536, 'x');
    ASSERT_GT(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), 0);
    char reply[64] = {};
    const ssize_t n = ::recv(fd, reply, sizeof reply - 1, 0);
    ::close(fd);
    ASSERT_GT(n, 0);
    EXPECT_TRUE(std::string(reply).starts_with("HTTP/1.1 413")) << reply;
    const auto health = client->Get("/health");
    ASSERT_TRUE(health);  // still serving
}

// The most connections the endpoint holds at once.
constexpr std::size_t kHeldConnections = 256;

// A connected loopback TCP socket to `port`; -1 when connecting failed.
int ConnectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the whole request and reads until the server closes (or `seconds`
// pass); what arrived, "" on a reset before any byte.
std::string Exchange(int fd, const std::string& request, double seconds = 5.0) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        return "";
    }
    std::string reply;
    const double end = pal::GetTimeSeconds() + seconds;
    char buffer[4096];
    while (pal::GetTimeSeconds() < end) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
}

// True when the server closed its side of `fd` within `seconds`.
bool ClosedByServer(int fd, double seconds) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(seconds * 1000.0)) <= 0) {
        return false;
    }
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

struct SocketList {
    std::vector<int> fds;
    ~SocketList() {
        for (const int fd : fds) {
            ::close(fd);
        }
    }
};

// Enough descriptors for both ends of a thousand connections in one process.
void RaiseDescriptorLimit(rlim_t wanted) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    ASSERT_GE(limit.rlim_cur, wanted);
}

// Idle connections never keep a monitor waiting: with a thousand of them
// open, each probe is answered within a second; the server holds at most 256
// of them and lets the rest go once they have been idle for about a second.
TEST_F(HealthEndpointTest, ProbesAreAnsweredPromptlyBesideAThousandIdleConnections) {
    RaiseDescriptorLimit(4096);
    HealthSnapshot s = test::MakeOfflineSnapshot();
    s.publishedAt = pal::GetTimeSeconds() + 30.0;  // stays fresh for the whole test
    endpoint.PublishSnapshot(s);

    SocketList idle;
    for (int i = 0; i < 1000; ++i) {
        const int fd = ConnectTo(endpoint.GetPort());
        ASSERT_GE(fd, 0) << i;
        idle.fds.push_back(fd);
    }
    double slowest = 0.0;
    for (int probe = 0; probe < 20; ++probe) {
        const double start = pal::GetTimeSeconds();
        const int fd = ConnectTo(endpoint.GetPort());
        ASSERT_GE(fd, 0);
        const std::string reply = Exchange(fd, "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 3.0);
        ::close(fd);
        const double seconds = pal::GetTimeSeconds() - start;
        slowest = std::max(slowest, seconds);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << probe << ": " << reply;
        EXPECT_LT(seconds, 1.0) << "probe " << probe;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    RecordProperty("slowest_probe_ms", static_cast<int>(slowest * 1000.0));
    EXPECT_LE(FindEndpointSockets(endpoint.GetPort()).accepted.size(), kHeldConnections);

    // Idle for about a second: every held connection is let go.
    const double end = pal::GetTimeSeconds() + 3.0;
    std::size_t held = FindEndpointSockets(endpoint.GetPort()).accepted.size();
    while (held != 0 && pal::GetTimeSeconds() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held = FindEndpointSockets(endpoint.GetPort()).accepted.size();
    }
    EXPECT_EQ(held, 0u);
}

// At the connection cap, a new connection pushes out the one idle longest
// and only that one.
TEST_F(HealthEndpointTest, TheConnectionIdleLongestMakesRoom) {
    SocketList sockets;
    for (std::size_t i = 0; i < kHeldConnections; ++i) {
        const int fd = ConnectTo(endpoint.GetPort());
        ASSERT_GE(fd, 0);
        sockets.fds.push_back(fd);
        if (i < 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the two oldest, in order
        }
    }
    const int oldest = sockets.fds[0];
    const int second = sockets.fds[1];
    EXPECT_FALSE(ClosedByServer(oldest, 0.2));  // all held: nobody pushed out yet

    const int newest = ConnectTo(endpoint.GetPort());
    ASSERT_GE(newest, 0);
    sockets.fds.push_back(newest);
    EXPECT_TRUE(ClosedByServer(oldest, 0.5));
    EXPECT_FALSE(ClosedByServer(second, 0.1));
    EXPECT_TRUE(Exchange(newest, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 2.0)
                    .starts_with("HTTP/1.1 200 OK\r\n"));
}

// A request head is bounded in lines and bytes: beyond either the answer is
// 431 and the connection is closed; at the limit the request is served.
TEST_F(HealthEndpointTest, RequestHeadsOverTheLimitsAre431) {
    const auto headers = [](int count, std::size_t valueBytes) {
        std::string head = "GET /health HTTP/1.1\r\nHost: x\r\n";
        for (int i = 1; i < count; ++i) {
            head += "X-" + std::to_string(i) + ": " + std::string(valueBytes, 'v') + "\r\n";
        }
        return head + "\r\n";
    };
    struct Case {
        const char* name;
        std::string request;
        const char* statusLine;
    };
    const Case cases[] = {
        {"100 header lines", headers(100, 1), "HTTP/1.1 503 Service Unavailable\r\n"},
        {"101 header lines", headers(101, 1), "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {"14 KiB of headers", headers(20, 750), "HTTP/1.1 503 Service Unavailable\r\n"},
        {"22 KiB of headers", headers(30, 750), "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {"17 KiB request line", "GET /" + std::string(17 * 1024, 'a') + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
    };
    for (const Case& c : cases) {
        const int fd = ConnectTo(endpoint.GetPort());
        ASSERT_GE(fd, 0);
        const std::string reply = Exchange(fd, c.request);
        ::close(fd);
        EXPECT_TRUE(reply.starts_with(c.statusLine)) << c.name << ": " << reply.substr(0, 80);
    }
}

// A client that streams header lines without end is cut off after a bounded
// read instead of having them collected; the server goes on answering.
TEST_F(HealthEndpointTest, EndlessHeaderStreamIsCutOff) {
    const int fd = ConnectTo(endpoint.GetPort());
    ASSERT_GE(fd, 0);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string chunk = "GET /health HTTP/1.1\r\nHost: x\r\n";
    while (chunk.size() < 64 * 1024) {
        chunk += "X-Pad: " + std::string(100, 'p') + "\r\n";
    }
    constexpr std::size_t kAttempt = 150u * 1024 * 1024;
    std::size_t sent = 0;
    while (sent < kAttempt) {
        const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
        chunk.erase(0, chunk.find("X-Pad"));  // the request line only once
    }
    // Socket buffers on both ends take a few megabytes; the server read 16 KiB.
    EXPECT_LT(sent, 32u * 1024 * 1024);
    char reply[64] = {};
    const ssize_t n = ::recv(fd, reply, sizeof reply - 1, 0);
    if (n > 0) {
        EXPECT_TRUE(std::string(reply).starts_with("HTTP/1.1 431")) << reply;
    }
    ::close(fd);
    const auto health = client->Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);  // nothing published: still answering
}

// Reads until the server closes or `seconds` pass; `reset` tells whether the
// connection ended in a reset (an error) rather than a close.
std::string ReadUntilClosed(int fd, double seconds, bool& reset) {
    std::string reply;
    reset = false;
    const double end = pal::GetTimeSeconds() + seconds;
    char buffer[4096];
    while (pal::GetTimeSeconds() < end) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            reset = n < 0;
            break;
        }
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
}

std::size_t CountAnswers(const std::string& reply) {
    std::size_t count = 0;
    for (std::size_t at = reply.find("HTTP/1.1 "); at != std::string::npos; at = reply.find("HTTP/1.1 ", at + 1)) {
        ++count;
    }
    return count;
}

// Clients that send their requests a byte at a time hold only their own
// connections, never a worker: with 32 of them always open (each replaced
// as soon as the server drops it) probes are answered as before.
TEST_F(HealthEndpointTest, SlowClientsNeverHoldAProbe) {
    RaiseDescriptorLimit(1024);
    HealthSnapshot s = test::MakeOfflineSnapshot();
    s.publishedAt = pal::GetTimeSeconds() + 60.0;  // stays fresh for the whole test
    endpoint.PublishSnapshot(s);

    constexpr int kSlow = 32;
    const std::string request = "GET /health HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 's') + "\r\n\r\n";
    std::atomic<bool> stop{false};
    std::atomic<int> bytesSent{0};
    std::thread slow([&] {
        std::vector<int> fds(kSlow, -1);
        std::vector<std::size_t> sent(kSlow, 0);
        while (!stop.load()) {
            for (int i = 0; i < kSlow; ++i) {
                if (fds[i] < 0) {
                    fds[i] = ConnectTo(endpoint.GetPort());
                    sent[i] = 0;
                }
                if (fds[i] < 0) {
                    continue;
                }
                if (::send(fds[i], request.data() + sent[i] % request.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
                    ::close(fds[i]);  // dropped by the server: come back at once
                    fds[i] = -1;
                    continue;
                }
                ++sent[i];
                ++bytesSent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    });
    // The slow clients are well under way before the first probe.
    while (bytesSent.load() < 4 * kSlow) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int probe = 0; probe < 8; ++probe) {
        const int fd = ConnectTo(endpoint.GetPort());
        ASSERT_GE(fd, 0);
        // Generous for a loaded machine; a probe queued behind the slow
        // clients waits for tens of seconds.
        const std::string reply = Exchange(fd, "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 4.0);
        ::close(fd);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << "probe " << probe << ": " << reply;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    stop = true;
    slow.join();
}

// A flood of whole requests (a thousand connections, each with a hundred
// pipelined /metrics requests it never reads the answers of) keeps the
// workers busy, but a probe is let in and answered ahead of the flood.
TEST_F(HealthEndpointTest, AProbeGoesAheadOfAFloodOfWholeRequests) {
    RaiseDescriptorLimit(4096);
    std::string burst;
    for (int i = 0; i < 100; ++i) {
        burst += "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
    }
    SocketList flood;
    for (int i = 0; i < 1000; ++i) {
        const int fd = ConnectTo(endpoint.GetPort());
        ASSERT_GE(fd, 0) << i;
        flood.fds.push_back(fd);
        ASSERT_EQ(::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL), static_cast<ssize_t>(burst.size()));
    }
    for (int probe = 0; probe < 3; ++probe) {
        const int fd = ConnectTo(endpoint.GetPort());
        ASSERT_GE(fd, 0);
        // Generous for a loaded machine; behind the flood a probe waits
        // for tens of seconds.
        const std::string reply = Exchange(fd, "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 4.0);
        ::close(fd);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << "probe " << probe << ": " << reply;
    }
}

// A request that cannot be read as one gets one answer, and the connection
// ends with it: what follows the bad request is not read as more requests.
TEST_F(HealthEndpointTest, ABadRequestGetsOneAnswerAndTheClose) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string request;
        const char* statusLine;
    } cases[] = {
        {"NUL in the path", "GET /hea\0lth HTTP/1.1\r\nHost: x\r\nA: b\r\nC: d\r\n\r\n"s,
         "HTTP/1.1 400 Bad Request\r\n"},
        {"bare line feeds", "GET /health HTTP/1.1\nHost: x\nA: b\nC: d\n\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"lone CR", "GET /health HTTP/1.1\r\nHost: x\rA: b\r\nC: d\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"header without a colon", "GET /health HTTP/1.1\r\nHost x\r\nA: b\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"request line the parser refuses", "GIMME\r\nHost: x\r\nA: b\r\nC: d\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"two lengths", "POST /health HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         "HTTP/1.1 400 Bad Request\r\n"},
        {"chunked body", "POST /health HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
         "HTTP/1.1 411 Length Required\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = ConnectTo(endpoint.GetPort());
        ASSERT_GE(fd, 0);
        // The bad request and, behind it, a good one that must stay unanswered.
        const std::string burst = c.request + "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
        ASSERT_EQ(::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL), static_cast<ssize_t>(burst.size()));
        bool reset = false;
        const std::string reply = ReadUntilClosed(fd, 5.0, reset);
        ::close(fd);
        EXPECT_TRUE(reply.starts_with(c.statusLine)) << reply;
        EXPECT_EQ(CountAnswers(reply), 1u) << reply;
        EXPECT_FALSE(reset);
    }
}

// Pipelined requests are all answered up to the per-connection cap; the
// last answer says close, and the close loses none of the answers sent,
// however many more requests the client had sent.
TEST_F(HealthEndpointTest, PipelinedRequestsAreAnsweredUpToTheCapThenClosedCleanly) {
    constexpr std::size_t kCap = 100;
    for (const std::size_t sentRequests : {kCap, kCap + 50, 4 * kCap}) {
        SCOPED_TRACE(sentRequests);
        const int fd = ConnectTo(endpoint.GetPort());
        ASSERT_GE(fd, 0);
        std::string burst;
        for (std::size_t i = 0; i < sentRequests; ++i) {
            burst += "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
        }
        ASSERT_EQ(::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL), static_cast<ssize_t>(burst.size()));
        bool reset = false;
        const std::string reply = ReadUntilClosed(fd, 10.0, reset);
        ::close(fd);
        EXPECT_FALSE(reset);
        EXPECT_EQ(CountAnswers(reply), kCap);
        const std::size_t last = reply.rfind("HTTP/1.1 ");
        ASSERT_NE(last, std::string::npos);
        EXPECT_NE(reply.find("Connection: close\r\n", last), std::string::npos);
        EXPECT_EQ(reply.find("Connection: close\r\n"), reply.find("Connection: close\r\n", last));
    }
}

// Every answer is a short text sent whole: a Range header, however many
// ranges it asks for, changes nothing.
TEST_F(HealthEndpointTest, RangesAreIgnored) {
    std::string ranges = "bytes=0-0";
    for (int i = 1; i < 1000; ++i) {
        ranges += "," + std::to_string(i) + "-" + std::to_string(i);
    }
    const auto whole = client->Get("/");
    ASSERT_TRUE(whole);
    for (const std::string& range : {std::string("bytes=0-3"), ranges}) {
        const auto ranged = client->Get("/", {{"Range", range}});
        ASSERT_TRUE(ranged);
        EXPECT_EQ(ranged->status, 200);
        EXPECT_EQ(ranged->body, whole->body);
        EXPECT_FALSE(ranged->has_header("Content-Range"));
    }
}

// A port in use fails, also when both endpoints live in one process (the
// library's default socket options would let the second bind share it).
TEST(HealthEndpointBindTest, PortInUseOrBadAddressFailsWithTheBindLine) {
    test::LogCapture log;
    HealthEndpoint first;
    ASSERT_TRUE(first.Start("127.0.0.1", 0));
    HealthEndpoint second;
    EXPECT_FALSE(second.Start("127.0.0.1", first.GetPort()));
    EXPECT_FALSE(second.IsRunning());
    EXPECT_TRUE(log.Has("HealthEndpoint: bind_to_port(127.0.0.1:" + std::to_string(first.GetPort()) + ") failed"));
    EXPECT_FALSE(second.Start("256.1.1.1", 0));
    EXPECT_TRUE(log.Has("HealthEndpoint: bind_to_any_port(256.1.1.1) failed"));
    second.Stop();  // never started: nothing to do
}

TEST(HealthEndpointStopTest, StopWithoutStartDoesNothing) {
    HealthEndpoint endpoint;
    endpoint.Stop();
    EXPECT_FALSE(endpoint.IsRunning());
}

}  // namespace
}  // namespace kavo::app
