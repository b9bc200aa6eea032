#include "engine/diagnostics/health_endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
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
