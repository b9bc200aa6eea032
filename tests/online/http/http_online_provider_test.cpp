// The HTTP provider's request layer against a real local backend: URL
// forms, renewal on 401, answer parsing, the failure-line rate, the probe
// cache, headers, the body bound and https.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/online/services/cloud_save_service.h"
#include "engine/online/services/friends_service.h"
#include "engine/online/http/http_online_provider.h"
#include "engine/online/services/identity_service.h"
#include "engine/online/services/leaderboards_service.h"
#include "engine/online/services/matchmaking_service.h"
#include "engine/online/private/http_online_provider_impl.h"
#include "engine/online/private/loopback_host.h"
#include "engine/online/services/voice_service.h"
#include "tests/common/engine_process.h"
#include "tests/common/hostile_http_server.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_env.h"
#include "tests/common/test_online_backend.h"
#include "tests/common/throwaway_certificate.h"

namespace kavo::online {
namespace {

using namespace std::chrono_literals;
using test::BackendAnswer;
using test::TestOnlineBackend;

HttpOnlineConfig Config(std::string url, std::string apiKey = {}) {
    HttpOnlineConfig config;
    config.url = std::move(url);
    config.apiKey = std::move(apiKey);
    config.readWriteTimeoutMs = 1500;  // the silent-backend case waits this long
    return config;
}

// A clock the test moves by hand.
struct ManualClock {
    std::chrono::nanoseconds now = 100s;
    void Install(HttpOnlineProvider& provider) {
        provider.GetImpl().clock = [this] { return now; };
    }
};

TEST(HttpOnlineProviderTest, UrlFormsGiveTheBasePathOrTheErrorLine) {
    TestOnlineBackend backend;
    ASSERT_TRUE(backend.Ok());
    const std::string base = backend.Url();
    backend.Script("GET", "/api/v1/health", BackendAnswer::Json(200, "{}"), -1);
    const struct {
        std::string url;
        bool valid;
        std::string probeTarget;  // empty: no request may be sent
    } cases[] = {
        {base, true, "/v1/health"},
        {base + "/", true, "/v1/health"},
        {base + "/api", true, "/api/v1/health"},
        {base + "/api//", true, "/api/v1/health"},  // trailing slashes dropped
        {"ftp://127.0.0.1:" + std::to_string(backend.Port()), false, ""},
        {"HTTP://127.0.0.1:" + std::to_string(backend.Port()), false, ""},
        {base + "/a b", false, ""},    // would be sent on the request line as written
        {base + "/a\r\nX: y", false, ""},
        {"http://[::1]:80", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        test::LogCapture log;
        backend.ClearRequests();
        HttpOnlineProvider provider(Config(c.url));
        EXPECT_EQ(provider.Name(), "KavoOnline");
        EXPECT_EQ(provider.GetImpl().valid, c.valid);
        EXPECT_EQ(log.Has("HttpOnlineProvider: invalid --online-url '" + c.url + "' (need http://host[:port])"), !c.valid);
        EXPECT_EQ(provider.IsAvailable(), c.valid);
        EXPECT_EQ(backend.RequestTargets(), c.probeTarget.empty() ? std::vector<std::string>{}
                                                                  : std::vector<std::string>{"GET " + c.probeTarget});
        if (!c.valid) {
            EXPECT_FALSE(provider.Identity()->SignIn("u", "U"));
            EXPECT_EQ(provider.GetImpl().GetJson("/x"), std::nullopt);
            EXPECT_EQ(log.Lines().size(), 1u);  // the error line only
            EXPECT_EQ(backend.RequestCount(), 0u);
        }
    }
    // Ports: the scheme's default when none is written.
    const struct {
        std::string url;
        std::uint16_t port;
        bool https;
    } ports[] = {{"http://example.invalid", 80, false}, {"https://example.invalid/", 443, true}, {"http://h:8080x/", 8080, false}};
    for (const auto& p : ports) {
        HttpOnlineProvider provider(Config(p.url));
        EXPECT_TRUE(provider.GetImpl().valid) << p.url;
        EXPECT_EQ(provider.GetImpl().port, p.port) << p.url;
        EXPECT_EQ(provider.GetImpl().https, p.https) << p.url;
        EXPECT_EQ(provider.GetImpl().basePath, "") << p.url;
    }
}

TEST(HttpOnlineProviderTest, OneRenewalOn401CostsTheExpectedRequests) {
    enum class Script { UnauthorizedOnce, UnauthorizedAlways, UnauthorizedAndSignInRefused, NoIdentity };
    const struct {
        Script script;
        std::vector<std::string> requests;
        int finalStatus;
    } cases[] = {
        {Script::UnauthorizedOnce, {"GET /v1/identity/friends", "POST /v1/auth/signin", "GET /v1/identity/friends"}, 200},
        {Script::UnauthorizedAlways, {"GET /v1/identity/friends", "POST /v1/auth/signin", "GET /v1/identity/friends"}, 401},
        {Script::UnauthorizedAndSignInRefused, {"GET /v1/identity/friends", "POST /v1/auth/signin"}, 401},
        {Script::NoIdentity, {"GET /v1/identity/friends"}, 401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.script));
        TestOnlineBackend backend;
        HttpOnlineProvider provider(Config(backend.Url()));
        HttpOnlineProvider::Impl& impl = provider.GetImpl();
        if (c.script != Script::NoIdentity) {
            ASSERT_TRUE(provider.Identity()->SignIn("alice", "Alice"));
        }
        backend.ClearRequests();
        switch (c.script) {
        case Script::UnauthorizedOnce:
            backend.Script("GET", "/v1/identity/friends", BackendAnswer::Status(401));
            break;
        case Script::UnauthorizedAlways:
            backend.Script("GET", "/v1/identity/friends", BackendAnswer::Status(401), -1);
            break;
        case Script::UnauthorizedAndSignInRefused:
            backend.Script("GET", "/v1/identity/friends", BackendAnswer::Status(401), -1);
            backend.Script("POST", "/v1/auth/signin", BackendAnswer::Status(403));
            break;
        case Script::NoIdentity:
            break;  // signed out: the backend's own 401
        }
        const HttpResult result = impl.Send("GET", "/identity/friends", "", "", "");
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.status, c.finalStatus);
        EXPECT_EQ(backend.RequestTargets(), c.requests);
    }
}

TEST(HttpOnlineProviderTest, JsonAnswersCountOnlyAsObjectsOrArraysOf2xx) {
    using Impl = HttpOnlineProvider::Impl;
    const std::string deepButSane = std::string(100, '[') + std::string(100, ']');
    // Brackets inside strings (after an escaped quote, too) are text, not nesting.
    const std::string bracketsInText = R"({"s":"\")" + std::string(300, '[') + R"("})";
    const struct {
        HttpResult result;
        const char* expected;  // the parsed value dumped; nullptr for none
    } cases[] = {
        {{true, 204, ""}, "{}"},
        {{true, 200, ""}, "{}"},
        {{true, 200, R"({"a":1})"}, R"({"a":1})"},
        {{true, 299, "[1,2]"}, "[1,2]"},
        {{true, 200, "true"}, nullptr},
        {{true, 200, "\"text\""}, nullptr},
        {{true, 200, "null"}, nullptr},
        {{true, 200, "{\"a\":"}, nullptr},
        {{true, 200, "{} trailing"}, nullptr},
        {{true, 300, "{}"}, nullptr},
        {{true, 404, "{}"}, nullptr},
        {{true, 199, "{}"}, nullptr},
        {{false, 0, ""}, nullptr},
        {{true, 200, std::string(200, '[') + std::string(200, ']')}, nullptr},  // nested past any sane answer
        {{true, 200, deepButSane}, deepButSane.c_str()},
        {{true, 200, bracketsInText}, bracketsInText.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.body.substr(0, 40) + " / " + std::to_string(c.result.status));
        const std::optional<nlohmann::json> value = Impl::ParseJsonResponse(c.result);
        if (c.expected == nullptr) {
            EXPECT_EQ(value, std::nullopt);
        } else {
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(value->dump(), c.expected);
        }
    }

    // The same rules through real requests: a 204 POST succeeds, a 200 "true" does not.
    TestOnlineBackend backend;
    HttpOnlineProvider provider(Config(backend.Url()));
    backend.Script("POST", "/v1/thing", BackendAnswer::Status(204));
    EXPECT_EQ(provider.GetImpl().PostJson("/thing", {{"b", 2}, {"a", 1}}), nlohmann::json::object());
    backend.Script("POST", "/v1/thing", BackendAnswer::Json(200, "true"));
    EXPECT_EQ(provider.GetImpl().PostJson("/thing", nlohmann::json::object()), std::nullopt);
    const std::vector<test::RecordedRequest> requests = backend.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, R"({"a":1,"b":2})");  // compact, sorted keys
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    // DELETE counts 200 and 204 only.
    for (const auto& [status, ok] : std::vector<std::pair<int, bool>>{{200, true}, {204, true}, {202, false}, {404, false}}) {
        backend.Script("DELETE", "/v1/thing", BackendAnswer::Status(status));
        EXPECT_EQ(provider.GetImpl().Delete("/thing"), ok) << status;
    }
}

TEST(HttpOnlineProviderTest, FailureLinesComeAtMostOncePerFiveSeconds) {
    const std::uint16_t closedPort = test::FreeTcpPort();  // nothing listens there
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort);
    HttpOnlineProvider provider(Config(url));
    ManualClock clock;
    clock.Install(provider);
    test::LogCapture log;
    const std::string line = "HttpOnlineProvider: transport error (url: " + url + ", status: 0)";
    const struct {
        std::chrono::nanoseconds at;
        std::size_t linesAfter;
    } steps[] = {{100s, 1}, {104s, 1}, {105s, 2}, {109'999'999'999ns, 2}, {110s, 3}};
    for (const auto& step : steps) {
        clock.now = step.at;
        EXPECT_EQ(provider.GetImpl().GetJson("/x"), std::nullopt);
        std::size_t count = 0;
        for (const auto& l : log.Lines()) {
            count += l.message == line && l.level == core::LogLevel::Warning && l.category == "Core";
        }
        EXPECT_EQ(count, step.linesAfter) << step.at.count();
    }
    EXPECT_EQ(log.Lines().size(), 3u);
}

TEST(HttpOnlineProviderTest, ProbeIsCachedForFiveSecondsAndNeedsStatus200) {
    TestOnlineBackend backend;
    HttpOnlineProvider provider(Config(backend.Url()));
    ManualClock clock;
    clock.Install(provider);
    EXPECT_TRUE(provider.IsAvailable());
    clock.now += 4s;
    backend.Script("GET", "/v1/health", BackendAnswer::Status(503), -1);
    EXPECT_TRUE(provider.IsAvailable());  // cached
    EXPECT_EQ(backend.RequestCount(), 1u);
    clock.now += 1s;
    EXPECT_FALSE(provider.IsAvailable());
    EXPECT_EQ(backend.RequestCount(), 2u);
    backend.ClearScripts();
    backend.Script("GET", "/v1/health", BackendAnswer::Status(204));
    clock.now += 5s;
    EXPECT_FALSE(provider.IsAvailable());  // only 200 counts
    clock.now += 5s;
    EXPECT_TRUE(provider.IsAvailable());
    EXPECT_EQ(backend.RequestCount(), 4u);
}

TEST(HttpOnlineProviderTest, ApiKeyAndTokenGoOnEveryRequestAndTheKeyIsNeverLogged) {
    const std::string key = "sk-test-7c1d";
    TestOnlineBackend backend;
    test::LogCapture log;
    HttpOnlineProvider provider(Config(backend.Url(), key));
    IdentityService& identity = *provider.Identity();
    EXPECT_TRUE(provider.IsAvailable());
    ASSERT_TRUE(identity.SignIn("alice", "Alice"));
    EXPECT_TRUE(identity.AddFriend("bob", "Bob"));
    backend.Script("GET", "/v1/identity/friends", BackendAnswer::Status(401));  // forces a renewal
    EXPECT_EQ(identity.Friends().size(), 1u);
    EXPECT_TRUE(identity.RemoveFriend("bob"));
    backend.Script("GET", "/v1/elsewhere", BackendAnswer::Status(500));
    EXPECT_EQ(provider.GetImpl().GetJson("/elsewhere"), std::nullopt);
    identity.SignOut();

    const std::vector<test::RecordedRequest> requests = backend.Requests();
    ASSERT_EQ(requests.size(), 9u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].method + " " + requests[i].target);
        EXPECT_EQ(requests[i].Header("X-Kavo-Api-Key"), key);
        EXPECT_FALSE(requests[i].HasHeader("X-Kavo-Content-Hash"));
        // The probe and the first sign-in go out before any token exists.
        EXPECT_EQ(requests[i].HasHeader("Authorization"), i >= 2);
    }
    EXPECT_EQ(requests[1].body, R"({"displayName":"Alice","uid":"alice"})");
    EXPECT_EQ(requests[8].target, "/v1/auth/signout");
    EXPECT_EQ(requests[8].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[8].body, "");
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.message.find(key), std::string::npos) << line.message;
    }
}

TEST(HttpOnlineProviderTest, ContentHashHeaderAndMethodsAsGiven) {
    TestOnlineBackend backend;
    HttpOnlineProvider provider(Config(backend.Url()));
    HttpOnlineProvider::Impl& impl = provider.GetImpl();
    backend.Script("", "", BackendAnswer::Status(200), -1);
    test::LogCapture log;
    EXPECT_TRUE(impl.Send("PUT", "/blob", "bytes", "application/octet-stream", "abc123").ok);
    EXPECT_TRUE(impl.Send("GET", "/q?a=1", "ignored", "text/plain", "").ok);
    const HttpResult patch = impl.Send("PATCH", "/p", "x", "text/plain", "");
    EXPECT_FALSE(patch.ok);
    EXPECT_EQ(patch.status, 0);
    const std::vector<test::RecordedRequest> requests = backend.Requests();
    ASSERT_EQ(requests.size(), 2u);  // PATCH never leaves
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].body, "bytes");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(requests[0].Header("X-Kavo-Content-Hash"), "abc123");
    EXPECT_EQ(requests[1].target, "/v1/q?a=1");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_FALSE(requests[1].HasHeader("Content-Type"));
    EXPECT_TRUE(log.Contains("HttpOnlineProvider: transport error: unsupported method PATCH (url: "));
}

TEST(HttpOnlineProviderTest, OversizedAndMissingAnswersAreTransportFailures) {
    TestOnlineBackend backend;
    HttpOnlineProvider provider(Config(backend.Url()));
    HttpOnlineProvider::Impl& impl = provider.GetImpl();
    // Megabytes over loopback may stall beyond a short read time-out on a
    // loaded machine; only the silent backend needs the short one.
    const std::int32_t bodyTimeoutMs = HttpOnlineConfig{}.readWriteTimeoutMs;
    const std::int32_t silentTimeoutMs = impl.readWriteTimeoutMs;
    const struct {
        const char* name;
        BackendAnswer answer;
        const char* line;  // the failure line's message part
        std::int32_t readWriteTimeoutMs;
    } cases[] = {
        {"bound exactly", BackendAnswer::Json(200, "[" + std::string(kMaxJsonResponseBytes - 2, ' ') + "]"), nullptr,
         bodyTimeoutMs},
        {"declared length", BackendAnswer::Oversized(kMaxJsonResponseBytes + 1, false),
         "transport error: response body larger than 8388608 bytes", bodyTimeoutMs},
        {"chunked", BackendAnswer::Oversized(3 * kMaxJsonResponseBytes, true),
         "transport error: response body larger than 8388608 bytes", bodyTimeoutMs},
        {"no answer", BackendAnswer::NoAnswer(), "transport error", silentTimeoutMs},
    };
    ManualClock clock;
    clock.Install(provider);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.now += 10s;  // every failure gets its line
        impl.readWriteTimeoutMs = c.readWriteTimeoutMs;
        test::LogCapture log;
        backend.Script("GET", "/v1/big", c.answer);
        const HttpResult result = impl.Send("GET", "/big", "", "", "");
        if (c.line == nullptr) {
            EXPECT_TRUE(result.ok);
            EXPECT_EQ(result.body.size(), kMaxJsonResponseBytes);
            EXPECT_TRUE(log.Lines().empty());
        } else {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.status, 0);
            EXPECT_TRUE(result.body.empty());
            EXPECT_TRUE(log.Has(std::string("HttpOnlineProvider: ") + c.line + " (url: " + backend.Url() + ", status: 0)"));
        }
    }
}

// A server that answers one request by sending `head` at once and then one
// byte every 50 ms, never finishing: data keeps arriving within every
// read time-out.
class TricklingServer {
public:
    explicit TricklingServer(std::string head) : m_head(std::move(head)) {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(m_socket, 1), 0);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~TricklingServer() {
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        ::close(m_socket);
    }
    [[nodiscard]] std::uint16_t Port() const { return m_port; }

private:
    void Serve() {
        const int client = ::accept(m_socket, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        char request[4096];
        (void)::recv(client, request, sizeof request, 0);
        bool ok = ::send(client, m_head.data(), m_head.size(), MSG_NOSIGNAL) > 0;
        for (int i = 0; ok && !m_stop && i < 400; ++i) {  // at most 20 s
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ok = ::send(client, "a", 1, MSG_NOSIGNAL) == 1;
        }
        ::close(client);
    }

    std::string m_head;
    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(HttpOnlineProviderTest, ATricklingBackendFailsTheRequestAtItsWholeDeadline) {
    const struct {
        const char* name;
        std::string head;
    } cases[] = {
        {"header line", "HTTP/1.1 200 OK\r\nX-Slow: "},
        {"body", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TricklingServer server(c.head);
        HttpOnlineConfig config = Config("http://127.0.0.1:" + std::to_string(server.Port()));
        config.connectTimeoutMs = 200;
        config.readWriteTimeoutMs = 300;  // the whole request may take 200 + 2 * 300 ms
        HttpOnlineProvider provider(std::move(config));
        test::LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(provider.GetImpl().GetJson("/x"), std::nullopt);
        // Generous: only a request that never ends fails this.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_TRUE(log.Has("HttpOnlineProvider: transport error: no complete answer within 800 ms (url: http://127.0.0.1:" +
                            std::to_string(server.Port()) + ", status: 0)"));
    }
}

// An answer's head is bounded in bytes and lines: a backend that sends
// header lines without end fails the request at the bound, having been read
// only that far, instead of filling memory while the caller waits.
TEST(HttpOnlineProviderTest, EndlessAnswerHeadsFailAtTheirBound) {
    const struct {
        const char* name;
        std::string head;
        std::string piece;
        const char* line;
    } cases[] = {
        {"endless header lines", "HTTP/1.1 200 OK\r\n", "X-Pad: " + std::string(90, 'p') + "\r\n",
         "transport error: answer with more than 100 header lines"},
        {"one endless header line", "HTTP/1.1 200 OK\r\nX-Long: ", std::string(4096, 'l'),
         "transport error: answer head larger than 65536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::HostileHttpServer server(c.head, c.piece);
        HttpOnlineProvider provider(Config(server.Url()));
        test::LogCapture log;
        EXPECT_EQ(provider.GetImpl().GetJson("/x"), std::nullopt);
        EXPECT_TRUE(log.Has(std::string("HttpOnlineProvider: ") + c.line + " (url: " + server.Url() + ", status: 0)"));
        // What the client took: the bound, plus what the sockets buffer.
        EXPECT_LT(server.BytesSent(), 32u * 1024 * 1024);
    }
}

// The provider's calls run on the frame's thread: whatever time-outs are
// configured, a trickling backend holds a request for ten seconds at most.
TEST(HttpOnlineProviderTest, NoRequestOutlivesTheTenSecondCeiling) {
    test::HostileHttpServer server("HTTP/1.1 200 OK\r\nX-Slow: ", "a", std::chrono::milliseconds(50));
    HttpOnlineConfig config = Config(server.Url());
    config.connectTimeoutMs = 5000;
    config.readWriteTimeoutMs = 5000;  // 15 s in all without the ceiling
    HttpOnlineProvider provider(std::move(config));
    test::LogCapture log;
    EXPECT_EQ(provider.GetImpl().GetJson("/x"), std::nullopt);
    EXPECT_TRUE(log.Has("HttpOnlineProvider: transport error: no complete answer within 10000 ms (url: " + server.Url() +
                        ", status: 0)"));
}

// Header values never carry a line break or NUL onto the wire: a token the
// backend hands out with CR LF in it is refused at sign-in, and a header
// that holds one fails its request before anything is sent.
TEST(HttpOnlineProviderTest, LineBreaksNeverReachAHeader) {
    TestOnlineBackend backend;
    HttpOnlineProvider provider(Config(backend.Url()));
    HttpOnlineProvider::Impl& impl = provider.GetImpl();
    ASSERT_TRUE(provider.Identity()->SignIn("alice", "Alice"));
    const std::string goodToken = impl.token;
    ASSERT_FALSE(goodToken.empty());
    {
        test::LogCapture log;
        backend.Script("GET", "/v1/identity/friends", BackendAnswer::Status(401));
        backend.Script("POST", "/v1/auth/signin",
                       BackendAnswer::Json(200, R"({"token":"evil\r\nX-Injected: 1","uid":"alice"})"));
        backend.ClearRequests();
        (void)impl.Send("GET", "/identity/friends", "", "", "");
        EXPECT_TRUE(log.Has("HttpOnlineProvider: sign-in answer refused: its token holds CR, LF or NUL"));
        EXPECT_EQ(impl.token, goodToken);  // the earlier token stays
    }
    backend.ClearRequests();
    (void)impl.Send("GET", "/identity/friends", "", "", "");
    ASSERT_EQ(backend.Requests().size(), 1u);
    EXPECT_FALSE(backend.Requests()[0].HasHeader("X-Injected"));
    EXPECT_EQ(backend.Requests()[0].Header("Authorization"), "Bearer " + goodToken);

    const struct {
        const char* name;
        std::string value;
    } values[] = {{"CR LF", "k\r\nX-Injected: 1"}, {"bare LF", "k\nX"}, {"bare CR", "k\rX"}, {"NUL", std::string("k\0X", 3)}};
    for (const auto& v : values) {
        SCOPED_TRACE(v.name);
        impl.apiKey = v.value;
        impl.lastFailureLog = {};  // every failure gets its line
        test::LogCapture log;
        backend.ClearRequests();
        const HttpResult result = impl.Send("GET", "/identity/friends", "", "", "");
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(backend.Requests().empty());
        EXPECT_TRUE(log.Has("HttpOnlineProvider: transport error: header X-Kavo-Api-Key holds CR, LF or NUL (url: " +
                            backend.Url() + ", status: 0)"));
    }
}

TEST(HttpOnlineProviderTest, LoopbackHostsAreRecognised) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {{"localhost", true}, {"LocalHost", true}, {"127.0.0.1", true}, {"127.255.3.4", true},
                 {"128.0.0.1", false}, {"10.0.0.1", false}, {"localhost.example", false}, {"127.1", false},
                 {"", false},          {"example.com", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
    }
}

TEST(HttpOnlineProviderTest, HttpsVerifiesTheCertificateAndTheHostName) {
    test::ThrowawayCertificate certificate({"IP:127.0.0.1"});
    ASSERT_TRUE(certificate.Ok());
    TestOnlineBackend backend(certificate);
    ASSERT_TRUE(backend.Ok());
    const struct {
        const char* name;
        bool trusted;
        const char* host;
        bool reached;
        const char* reason;
    } cases[] = {
        {"trusted", true, "127.0.0.1", true, nullptr},
        {"untrusted", false, "127.0.0.1", false, "TLS certificate verification failed ("},
        {"wrong host name", true, "localhost", false, "TLS certificate verification failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<test::ScopedEnv> trust;
        if (c.trusted) {
            trust.emplace("SSL_CERT_FILE", certificate.CertPath());  // read by OpenSSL's default trust store
        }
        test::LogCapture log;
        backend.ClearRequests();
        HttpOnlineProvider provider(Config(backend.Url(c.host), "secret-key"));
        EXPECT_EQ(provider.IsAvailable(), c.reached);
        EXPECT_EQ(provider.Identity()->SignIn("alice", "Alice"), c.reached);
        EXPECT_EQ(backend.RequestCount(), c.reached ? 2u : 0u);  // nothing, not even the key, went out
        if (c.reason != nullptr) {
            EXPECT_TRUE(log.Contains(std::string("HttpOnlineProvider: transport error: ") + c.reason)) << c.name;
        }
    }
}

TEST(HttpOnlineProviderTest, VoiceIsTheLocalStateAndTheServicesOfThisBuildAreOffered) {
    HttpOnlineProvider provider(Config("http://127.0.0.1:1"));
    VoiceService* voice = provider.Voice();
    ASSERT_NE(voice, nullptr);
    EXPECT_FALSE(voice->CanTransmit());
    voice->SetEnabled(true);
    voice->SetPushToTalk(true);
    EXPECT_TRUE(voice->CanTransmit());
    voice->AddParticipant("b");
    voice->AddParticipant("a");
    ASSERT_EQ(voice->Participants().size(), 2u);
    EXPECT_EQ(voice->Participants()[0].id, "a");
    EXPECT_NE(provider.Identity(), nullptr);
    EXPECT_NE(provider.Achievements(), nullptr);
    EXPECT_NE(provider.Leaderboards(), nullptr);
    EXPECT_NE(provider.CloudSave(), nullptr);
    EXPECT_NE(provider.Friends(), nullptr);
    EXPECT_NE(provider.Party(), nullptr);
    EXPECT_NE(provider.Matchmaking(), nullptr);
    EXPECT_NE(provider.Sessions(), nullptr);
}

// Its own suite: the warning is once per process, and each suite runs in a
// process of its own.
TEST(HttpPlainCredentialsTest, OneWarningWhenCredentialsLeaveTheMachineUnencrypted) {
    test::LogCapture log;
    // Loopback with a key: no warning.
    TestOnlineBackend backend;
    HttpOnlineProvider local(Config(backend.Url("localhost"), "k"));
    EXPECT_TRUE(local.IsAvailable());
    // A host off the machine: 192.0.2.1 is reserved for documentation and
    // never answers, so a short connect time-out ends each attempt.
    HttpOnlineConfig config = Config("http://192.0.2.1:9", "k");
    config.connectTimeoutMs = 50;
    HttpOnlineProvider remote(std::move(config));
    HttpOnlineConfig keyless = Config("http://192.0.2.1:9");
    keyless.connectTimeoutMs = 50;
    HttpOnlineProvider noCredentials(std::move(keyless));
    EXPECT_FALSE(noCredentials.IsAvailable());
    EXPECT_FALSE(log.Contains("unencrypted"));
    EXPECT_FALSE(remote.IsAvailable());
    EXPECT_FALSE(remote.Identity()->SignIn("u", "U"));
    std::size_t warnings = 0;
    for (const auto& line : log.Lines()) {
        warnings += line.message ==
                    "HttpOnlineProvider: the bearer token and API key travel unencrypted over plain http to "
                    "'192.0.2.1'; use https for a backend off this machine";
    }
    EXPECT_EQ(warnings, 1u);
}

TEST(HttpOnlineProviderTest, IdsThatCannotBeAPathSegmentAreNeverSent) {
    TestOnlineBackend backend;
    ASSERT_TRUE(backend.Ok());
    HttpOnlineProvider provider(Config(backend.Url()));
    ASSERT_TRUE(provider.Identity()->SignIn("u", "U"));
    ASSERT_TRUE(provider.CloudSave()->Upload("kept", {1}));
    backend.ClearRequests();
    // "." and ".." would reach the collection (or its parent) after URL
    // normalisation, and the empty id is the collection itself.
    for (const std::string id : {"", ".", ".."}) {
        SCOPED_TRACE("'" + id + "'");
        EXPECT_FALSE(provider.CloudSave()->Upload(id, {1}));
        EXPECT_FALSE(provider.CloudSave()->Download(id).has_value());
        EXPECT_FALSE(provider.CloudSave()->Info(id).has_value());
        EXPECT_FALSE(provider.CloudSave()->Delete(id));
        EXPECT_FALSE(provider.Leaderboards()->SubmitScore(id, 1));
        EXPECT_TRUE(provider.Leaderboards()->Top(id, 5).empty());
        EXPECT_TRUE(provider.Leaderboards()->AroundMe(id, 5).empty());
        EXPECT_EQ(provider.Leaderboards()->MyRank(id), 0u);
        EXPECT_EQ(provider.Friends()->PresenceOf(id), PresenceState::Offline);
        EXPECT_FALSE(provider.Identity()->RemoveFriend(id));
        EXPECT_FALSE(provider.Matchmaking()->Cancel(id));
    }
    std::string sent;
    for (const test::RecordedRequest& request : backend.Requests()) {
        sent += request.method + " " + request.target + "\n";
    }
    EXPECT_EQ(sent, "");
    // Dots among other bytes are an ordinary id.
    EXPECT_FALSE(provider.CloudSave()->Download("...").has_value());
    ASSERT_EQ(backend.RequestCount(), 1u);
    EXPECT_EQ(backend.Requests()[0].target, "/v1/cloud/...");
}

}  // namespace
}  // namespace kavo::online
