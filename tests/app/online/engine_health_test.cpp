// The engine's health endpoint: the status record it builds, the draining
// snapshot at shutdown, and a dedicated server answering monitoring tools.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/app/engine.h"
#include "engine/app/game_module_registry.h"
#include "engine/diagnostics/health_endpoint.h"
#include "engine/scene/project_manager.h"
#include "tests/common/engine_process.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"

namespace kavo::app {
namespace {

class NamedModule : public IGameModule {
public:
    explicit NamedModule(bool succeed) : m_succeed(succeed) {}
    bool Initialize(const GameContext&) override { return m_succeed; }
    void FixedUpdate(double) override {}
    void Update() override {}
    void Shutdown() override {}

private:
    bool m_succeed;
};

// The engine is never initialized, so the first snapshot shows the values a record has before
// start-up. The same engine then opens three projects in turn, and each snapshot must follow the
// project just opened.
TEST(StatusSnapshotTest, WholeRecordForEachProjectCase) {
    test::TempDir dir;
    const test::ScopedEnv dataHome{"XDG_DATA_HOME", dir.Str()};  // the recent-projects list stays in the test folder
    test::LogCapture log;
    // The project manager is shared by the whole process, so a project left open by an earlier
    // test would show up in the first snapshot.
    scene::ProjectManager::Get().open = false;
    // The registry holds factories by name, and a project's "gameModule" setting selects one. Each
    // call of a factory makes a new module.
    GameModuleRegistry::Get().Register("Recorder", [] { return std::make_unique<NamedModule>(true); });
    GameModuleRegistry::Get().Register("Broken", [] { return std::make_unique<NamedModule>(false); });
    // The names inside the files differ from the file names, so a snapshot that reported the
    // file's stem would fail: broken.kavoproj must give "Bad".
    test::WriteTestFile(dir.Path() / "plain.kavoproj", R"({"name": "Plain"})");
    test::WriteTestFile(dir.Path() / "mod.kavoproj", R"({"name": "Mod", "settings": {"gameModule": "Recorder"}})");
    test::WriteTestFile(dir.Path() / "broken.kavoproj", R"({"name": "Bad", "settings": {"gameModule": "Broken"}})");

    Engine engine;
    const HealthSnapshot none = engine.BuildStatusSnapshot(false);
    EXPECT_EQ(none.version, "0.1.0");
    EXPECT_EQ(none.buildConfig, "Shipping");
    EXPECT_EQ(none.platform, "Linux x64");
    EXPECT_EQ(none.role, "none");
    EXPECT_EQ(none.project, "");
    EXPECT_EQ(none.gameModule, "");
    // The engine lives in the test's own process here, unlike in the runs below, which start a
    // separate one.
    EXPECT_EQ(none.pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_FALSE(none.headless);
    EXPECT_GT(none.publishedAt, 0.0);
    EXPECT_EQ(none.uptimeSec, 0.0);  // start-up never set a start time
    EXPECT_FALSE(none.draining);
    EXPECT_EQ(none.frames, 0u);
    EXPECT_EQ(none.ticks, 0u);
    // The fixed step has its value before any start-up: 1/60 s, about 16.67 ms.
    EXPECT_DOUBLE_EQ(none.fixedDtSec, 1.0 / 60.0);
    EXPECT_EQ(none.frameBusyMsAvg, 0.0);
    EXPECT_EQ(none.frameBusyMsMax, 0.0);
    EXPECT_EQ(none.framePeriodMsAvg, 0.0);
    EXPECT_FALSE(none.networkEnabled);
    EXPECT_FALSE(none.listening);
    EXPECT_EQ(none.port, 0);
    EXPECT_TRUE(none.peers.empty());
    // Memory use differs from run to run, so the check asks just for a nonzero reading.
    EXPECT_GT(none.residentBytes, 0u);
    // The argument alone decides the draining flag; the engine is not shutting down here.
    EXPECT_TRUE(engine.BuildStatusSnapshot(true).draining);

    struct Case {
        const char* file;
        const char* project;
        const char* gameModule;
    };
    const Case cases[] = {
        {"plain.kavoproj", "Plain", ""},
        {"mod.kavoproj", "Mod", "Recorder"},
        {"broken.kavoproj", "Bad", ""},  // the module named but not running
    };
    // The order matters: the module goes from "" to "Recorder" and back to "", so the last case
    // also fails if the module of the previous project lingers in the record.
    for (const Case& c : cases) {
        (void)engine.OpenProject(dir / c.file);
        const HealthSnapshot s = engine.BuildStatusSnapshot(false);
        EXPECT_EQ(s.project, c.project) << c.file;
        EXPECT_EQ(s.gameModule, c.gameModule) << c.file;
        EXPECT_EQ(s.role, "none") << c.file;
    }
}

// The module's Shutdown runs after the draining snapshot and before the
// endpoint stops, so it sees what a monitoring tool sees then.
class ProbeModule : public IGameModule {
public:
    // The result goes through a reference to the test's variable, because the test has no hold on
    // the module the engine creates. That variable must outlive the engine's Shutdown call.
    ProbeModule(std::uint16_t port, std::optional<httplib::Result>& seen) : m_port(port), m_seen(seen) {}
    bool Initialize(const GameContext&) override { return true; }
    void FixedUpdate(double) override {}
    void Update() override {}
    // The request blocks the thread that is shutting the engine down, so the endpoint must answer
    // from another thread.
    void Shutdown() override { m_seen = httplib::Client("127.0.0.1", m_port).Get("/health"); }

private:
    std::uint16_t m_port;
    // Empty means Shutdown never ran; a held result that tests false means it ran but got no
    // response.
    std::optional<httplib::Result>& m_seen;
};

// One port is asked three times: while the engine is up (200), from inside the module's Shutdown
// (503), and after Shutdown has returned (no answer).
TEST(StatusSnapshotTest, ShutdownServesDrainingUntilTheEndpointStops) {
    test::TempDir dir;
    const test::ScopedEnv dataHome{"XDG_DATA_HOME", dir.Str()};
    test::LogCapture log;
    Engine engine;
    // Port 0 lets the kernel pick a free port, so parallel test runs do not collide.
    ASSERT_TRUE(engine.StartHealthEndpoint("127.0.0.1", 0));
    // The number is read now because the endpoint is gone after Shutdown, and the last request
    // still needs it.
    const std::uint16_t port = engine.GetHealthEndpoint()->GetPort();
    const auto first = httplib::Client("127.0.0.1", port).Get("/health");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200) << first->body;  // a first snapshot is published at once

    std::optional<httplib::Result> seen;
    GameModuleRegistry::Get().Register("Probe", [&] { return std::make_unique<ProbeModule>(port, seen); });
    test::WriteTestFile(dir.Path() / "probe.kavoproj", R"({"name": "P", "settings": {"gameModule": "Probe"}})");
    // Without a running module nothing would send the request during shutdown, so a failed open
    // ends the test here.
    ASSERT_TRUE(engine.OpenProject(dir / "probe.kavoproj"));
    engine.Shutdown();

    ASSERT_TRUE(seen.has_value() && *seen);
    EXPECT_EQ((*seen)->status, 503);
    // The 503 answer still carries a JSON body, which gives the reason.
    const nlohmann::json body = nlohmann::json::parse((*seen)->body);
    EXPECT_EQ(body["reason"], "draining: shutdown in progress");
    EXPECT_EQ(body["draining"], true);
    EXPECT_EQ(engine.GetHealthEndpoint(), nullptr);
    EXPECT_TRUE(log.Has("Health endpoint stopped"));
    // A new connection must fail too, which shows that the port was really closed and not just the
    // pointer cleared.
    EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/health"));
}

// A TCP socket bound to a port the kernel picks, listening or not; closed
// with the object.
struct BoundSocket {
    // The address comes in host byte order. The port in the zeroed structure stays 0, which asks
    // the kernel to choose one. If socket() fails, bind fails on the bad descriptor and the port
    // stays 0.
    explicit BoundSocket(std::uint32_t address, bool listen) : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(address);
        socklen_t length = sizeof addr;
        // The steps stop at the first failure. The port can be read back only after bind has
        // assigned it, so getsockname comes last.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && (!listen || ::listen(fd, 1) == 0) &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
            port = ntohs(addr.sin_port);
        }
    }
    ~BoundSocket() { ::close(fd); }
    // A copy would close the same descriptor a second time.
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

    int fd;
    std::uint16_t port = 0;  // 0 when binding failed
};

// A port nobody listens on right now.
std::uint16_t FreePort() {
    // The temporary closes its socket once the port number is copied out, which frees the port for
    // the engine to bind.
    return BoundSocket(INADDR_LOOPBACK, false).port;
}

// No answer, or a status other than 200, gives a null JSON value, which the caller tells apart
// with is_object().
nlohmann::json GetStatus(httplib::Client& client) {
    const auto res = client.Get("/status");
    return res && res->status == 200 ? nlohmann::json::parse(res->body) : nlohmann::json();
}

// The engine runs as its own process while this thread questions it over HTTP. It ends by itself
// after 600 frames, so the questions must be done before then.
TEST(HealthRunTest, DedicatedServerAnswersMonitoringAndDrainsAtShutdown) {
    test::EngineInstall install;
    const std::uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    const std::uint16_t udpPort = test::FreeUdpPort();
    test::ProcessResult result;
    // Run returns when the process has ended, so it needs its own thread. That thread writes the
    // result, which may be read only after the join.
    std::thread engine([&] {
        result = install.Run({"--server", "--headless", "--port=" + std::to_string(udpPort),
                              "--health-port=" + std::to_string(port), "--frames=600"});
    });
    // A failed ASSERT returns from the test early, and destroying a thread that is still joinable
    // would terminate the test program. Declared after the thread, this is destroyed first and
    // joins it.
    struct Joiner {
        std::thread& thread;
        ~Joiner() {
            if (thread.joinable()) {
                thread.join();
            }
        }
    } joiner{engine};

    httplib::Client client("127.0.0.1", port);
    // The first snapshot is published during start-up; on a loaded machine the
    // rest of start-up can outlast the stall limit, so wait for the loop.
    auto health = client.Get("/health");
    // Both no answer and a status other than 200 keep the loop waiting: 2400 rounds of 25 ms give
    // at least 60 seconds.
    for (int i = 0; i < 2400 && !(health && health->status == 200); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        health = client.Get("/health");
    }
    ASSERT_TRUE(health) << "the endpoint never answered";
    EXPECT_EQ(health->status, 200) << health->body;
    // Loopback only, unless --health-bind widens it.
    const test::ProcessResult ss =
        test::RunProcess("/usr/bin/ss", {"-ltnH", "sport = :" + std::to_string(port)});
    EXPECT_NE(ss.out.find(" 127.0.0.1:" + std::to_string(port) + " "), std::string::npos) << ss.out;
    const nlohmann::json before = GetStatus(client);
    // The frame counts of the two records are compared below, so the pause must be long enough for
    // a newer snapshot to be published.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const nlohmann::json after = GetStatus(client);
    ASSERT_TRUE(before.is_object() && after.is_object());
    EXPECT_EQ(after["status"], "ok");
    EXPECT_EQ(after["engine"]["headless"], true);
    // A dedicated server reports its listening, encrypted session and key.
    const nlohmann::json& network = after["network"];
    EXPECT_EQ(network["enabled"], true);
    EXPECT_EQ(network["role"], "server");
    EXPECT_EQ(network["listening"], true);
    // This is the game session's UDP port, not the TCP port the request came in on.
    EXPECT_EQ(network["port"], udpPort);
    EXPECT_EQ(network["connections"], 0);
    EXPECT_EQ(network["encrypted"], true);
    EXPECT_EQ(network["serverKey"].get<std::string>().size(), 64u);
    // With nobody connected the list is an empty array, not null or absent.
    EXPECT_EQ(network["peers"], nlohmann::json::array());
    EXPECT_GT(after["loop"]["frames"].get<std::uint64_t>(), before["loop"]["frames"].get<std::uint64_t>());
    const auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    // The line end belongs to the match: without it a value such as 10 would pass as well.
    EXPECT_NE(metrics->body.find("kavo_up 1\n"), std::string::npos);
    EXPECT_NE(metrics->body.find("kavo_frames_total "), std::string::npos);
    // After the join the process has ended, so its result can be read and its log is complete.
    engine.join();

    EXPECT_EQ(result.exitCode, 0) << result.err;
    test::ExpectInOrder(install.ReadLog(), {
                                               "[info] [App] Health endpoint listening on http://127.0.0.1:" +
                                                   std::to_string(port) + " (GET /health, /status, /metrics)",
                                               "[App] Engine initialization complete",
                                               "[App] Engine shutting down...",
                                               "[info] [App] Health endpoint stopped",
                                               "[App] Engine shutdown complete",
                                           });
}

// A bad option value costs just the endpoint and the run goes on, but a valid port that cannot be
// bound stops start-up.
TEST(HealthRunTest, PortOptionsOutOfRangeDisableAndABusyPortFailsStartup) {
    // One value below the range, one above it and one that is no number. 70000 does not fit in 16
    // bits and would wrap to 4464, so the range must be checked before narrowing.
    for (const char* value : {"0", "70000", "abc"}) {
        // A new install for each value keeps the warnings of earlier rounds out of the log.
        test::EngineInstall install;
        const test::ProcessResult r = install.Run({"--headless", std::string("--health-port=") + value, "--frames=1"});
        EXPECT_EQ(r.exitCode, 0) << value;
        EXPECT_NE(install.ReadLog().find(std::string("[warning] [App] --health-port=") + value +
                                         " out of range (1-65535); health endpoint disabled"),
                  std::string::npos)
            << value;
    }

    // Someone else listens on the port; --health-bind widens the address.
    std::optional<BoundSocket> other(std::in_place, INADDR_ANY, true);
    // The socket is built in place because it can be neither copied nor moved.
    ASSERT_NE(other->port, 0);
    const std::string port = std::to_string(other->port);
    test::EngineInstall install;
    const test::ProcessResult r = install.Run({"--server", "--port=" + std::to_string(test::FreeUdpPort()),
                                               "--health-port=" + port, "--health-bind=0.0.0.0", "--frames=1"});
    // The port stays taken until the run has ended, so the engine cannot find it free at any
    // moment.
    other.reset();
    EXPECT_EQ(r.exitCode, 1);
    const std::string log = install.ReadLog();
    // Two errors are expected: the endpoint's own about the bind, then the engine's, which names
    // the option and refuses to start.
    EXPECT_NE(log.find("[error] [App] HealthEndpoint: bind_to_port(0.0.0.0:" + port + ") failed"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[error] [App] --health-port=" + port + ": could not bind 0.0.0.0:" + port + " - cannot start"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace kavo::app
