// Every way start-up can fail, in a real process of the executable: the
// failure's own line, then exit code 1 (never a signal), with whatever had
// started shut down again in the teardown's order; and a project that
// cannot be opened, which only degrades.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/engine_process.h"

namespace kavo::app {
namespace {

bool Has(const std::string& text, const std::string& fragment) {
    return text.find(fragment) != std::string::npos;
}

// A socket of this process holding a port on every address, so that the
// engine cannot bind it.
class HeldPort {
public:
    explicit HeldPort(int type) : m_fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            (type != SOCK_STREAM || ::listen(m_fd, 4) == 0) &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~HeldPort() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    [[nodiscard]] std::string Port() const { return std::to_string(m_port); }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// What a failed start-up must leave behind: exit code 1 from the process
// itself (a crash under the sanitizers would also exit 1, with a report),
// the failure's line, and after it the whole teardown down to its last step.
// The two failures before the logger starts nothing (engine_run_test.cpp and
// hostile_input_test.cpp check them).
void ExpectFailedStartup(const test::ProcessResult& r, const std::string& line) {
    EXPECT_EQ(r.termSignal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_FALSE(Has(r.err, "Sanitizer")) << r.err;
    EXPECT_FALSE(Has(r.err, "runtime error")) << r.err;
    const std::size_t failure = r.out.find(line);
    ASSERT_NE(failure, std::string::npos) << line << "\n" << r.out;
    const std::string after = r.out.substr(failure);
    std::size_t at = 0;
    for (const char* step : {"[info] [App] Engine shutting down...", "[info] [ECS] ECS world destroyed",
                             "[info] [Core] Window destroyed", "[info] [Jobs] Job system shut down",
                             "[info] [App] Engine shutdown complete\n"}) {
        at = after.find(step, at);
        EXPECT_NE(at, std::string::npos) << step << "\n" << after;
        if (at == std::string::npos) {
            return;
        }
    }
    // The teardown is the last thing the process says.
    EXPECT_EQ(after.find('\n', after.find("Engine shutdown complete")) + 1, after.size()) << after;
    EXPECT_FALSE(Has(r.out, "Entering main loop")) << r.out;
}

TEST(EngineStartupFailureTest, EveryFailingCaseExitsOneAfterItsLineAndATeardown) {
    const HeldPort udp(SOCK_DGRAM);
    const HeldPort tcp(SOCK_STREAM);
    const std::string freePort = std::to_string(test::FreeUdpPort());
    struct Case {
        std::vector<std::string> args;
        std::string line;
        std::vector<std::string> env;  // NAME=value for the process
    };
    const Case cases[] = {
        {{"--server", "--port=" + udp.Port()},
         "[error] [Network] Failed to bind UDP port " + udp.Port() + " \xE2\x80\x94 cannot start server\n"},
        {{"--headless", "--connect=127.0.0.1:" + freePort, "--server-key=abc123"},
         "[error] [Network] --server-key must be 64 hex characters; got 'abc123'\n"},
        {{"--headless", "--health-port=" + tcp.Port()},
         "[error] [App] --health-port=" + tcp.Port() + ": could not bind 127.0.0.1:" + tcp.Port() + " - cannot start\n"},
        {{"--server", "--port=" + freePort, "--health-port=" + tcp.Port()},
         "[error] [App] --health-port=" + tcp.Port() + ": could not bind 127.0.0.1:" + tcp.Port() + " - cannot start\n"},
        {{"--headless", "--connect=no-such-host.invalid:7777"},
         "[error] [Network] Failed to start connecting to 'no-such-host.invalid:7777'\n"},
        // The system refuses to send there (a broadcast without permission).
        {{"--headless", "--connect=255.255.255.255:7777"},
         "[error] [Network] Failed to start connecting to '255.255.255.255:7777'\n"},
        {{"--headless", "--connect=:7777"}, "[error] [Network] Failed to start connecting to ':7777'\n"},
        // Without a display the window cannot be created.
        {{}, "[error] [PAL] Failed to create window\n", {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test::EngineInstall install;
        std::vector<std::string> args = c.args;
        args.push_back("--frames=5");
        ExpectFailedStartup(install.Run(args, {.extraEnv = c.env}), c.line);
    }
}

TEST(EngineStartupFailureTest, AProjectThatCannotBeOpenedOnlyDegrades) {
    test::EngineInstall install;
    const test::ProcessResult r = install.Run({"--headless", "--project=missing/none.kavoproj", "--frames=3"});
    EXPECT_EQ(r.termSignal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "[warning] [App] project 'missing/none.kavoproj' failed to load; continuing with empty "
                           "world\n"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "[info] [App] --frames limit reached (3); requesting shutdown")) << r.out;
    EXPECT_TRUE(Has(r.out, "[info] [App] Engine shutdown complete\n")) << r.out;
}

}  // namespace
}  // namespace kavo::app
