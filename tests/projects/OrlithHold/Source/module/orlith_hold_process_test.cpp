// The game module in the executable: an unattended offline match and a
// dedicated server with two autoplaying clients over encrypted UDP on
// loopback, each checked through the processes' output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "engine/net/net_message.h"
#include "projects/OrlithHold/Source/protocol/hello_message.h"
#include "tests/common/engine_process.h"
#include "tests/net/scripted_peer.h"
#include "tests/projects/OrlithHold/orlith_test_support.h"

namespace orlith {
namespace {

const char* kProject = "--project=projects/OrlithHold/OrlithHold.kavoproj";

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

std::filesystem::path SourceRoot() {
    return orlith::test::SourceRoot();
}

// The lines of the output that contain the fragment, without the logger's
// time stamp before the category.
std::vector<std::string> LinesWith(const std::string& out, const std::string& fragment) {
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        const std::size_t at = line.find("[App] ");
        if (at != std::string::npos && Has(line, fragment)) {
            lines.push_back(line.substr(at));
        }
    }
    return lines;
}

// Runs the installed engine from the repository root, where the game's data is.
kavo::test::ProcessResult RunGame(const kavo::test::EngineInstall& install, std::vector<std::string> args,
                                  kavo::test::ProcessOptions options = {}) {
    args.insert(args.begin(), kProject);
    options.workingDir = SourceRoot();
    if (options.timeoutMs == 60000) {
        options.timeoutMs = 180000;
    }
    return install.Run(args, options);
}

TEST(OrlithHoldProcess, AnAutoplayMatchPlaysToItsResultTheSameWayTwice) {
    kavo::test::EngineInstall first;
    kavo::test::EngineInstall second;
    const std::vector<std::string> args = {"--headless", "--autoplay", "--matchtime=30", "--frames=6000"};
    kavo::test::ProcessResult a;
    std::thread other([&] { a = RunGame(first, args); });
    const kavo::test::ProcessResult b = RunGame(second, args);
    other.join();

    for (const kavo::test::ProcessResult* run : {static_cast<const kavo::test::ProcessResult*>(&a), &b}) {
        EXPECT_EQ(run->exitCode, 0) << run->err;
        EXPECT_TRUE(Has(run->out, "Orlith Hold: arena 'Sunken Hold', 8 units, normal, offline, autoplay")) << run->out;
        EXPECT_TRUE(Has(run->out, "Orlith Hold: match started (30s)"));
        EXPECT_TRUE(Has(run->out, "game module 'OrlithHold' loaded"));
    }
    // The match ran its 30 s (so the run ended on its result, not on --frames).
    const std::vector<std::string> results = LinesWith(a.out, " after 30s (spires ");
    ASSERT_EQ(results.size(), 1u) << a.out;
    EXPECT_TRUE(Has(results[0], "; you: ")) << results[0];
    const std::vector<std::string> feed = LinesWith(a.out, "Orlith Hold: [");
    EXPECT_FALSE(feed.empty()) << a.out;
    EXPECT_EQ(feed, LinesWith(b.out, "Orlith Hold: ["));
    EXPECT_EQ(results, LinesWith(b.out, " after 30s (spires "));
}

TEST(OrlithHoldProcess, AServerSeatsTwoClientsAndABotTakesTheSeatOfAKilledOne) {
    kavo::test::EngineInstall serverInstall;
    kavo::test::EngineInstall adaInstall;
    kavo::test::EngineInstall bobInstall;
    const std::string port = std::to_string(kavo::test::FreeUdpPort());

    kavo::test::ProcessResult server;
    std::thread serverThread(
        [&] { server = RunGame(serverInstall, {"--server", "--port=" + port, "--frames=1500"}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    kavo::test::ProcessResult ada;
    std::thread adaThread([&] {
        ada = RunGame(adaInstall, {"--headless", "--connect=127.0.0.1:" + port, "--autoplay", "--netstats",
                                   "--name=Ada", "--frames=420"});
    });
    // Bob is killed once he has played long enough to report his statistics.
    kavo::test::ProcessOptions killBob;
    killBob.signal = 9;
    killBob.signalWhenFile = bobInstall.Dir() / "Saved" / "Logs" / "Engine.log";
    killBob.signalWhenText = "Orlith Hold net: ";
    const kavo::test::ProcessResult bob =
        RunGame(bobInstall, {"--headless", "--connect=127.0.0.1:" + port, "--autoplay", "--netstats", "--name=Bob"},
                killBob);
    adaThread.join();
    serverThread.join();

    EXPECT_EQ(server.exitCode, 0) << server.err;
    EXPECT_TRUE(Has(server.out, "Orlith Hold server: 8 seats, bots fill the empty ones")) << server.out;
    EXPECT_TRUE(Has(server.out, "Orlith Hold: arena 'Sunken Hold', 8 units, normal, dedicated server"));
    EXPECT_TRUE(Has(server.out, "Orlith Hold: match started (360s)"));
    // Whoever says Hello first takes unit 0, the other the first unit of team 1.
    EXPECT_TRUE(Has(server.out, ") takes seat 0 (1 people)")) << server.out;
    EXPECT_TRUE(Has(server.out, ") takes seat 4 (2 people)")) << server.out;

    EXPECT_EQ(ada.exitCode, 0) << ada.err;
    EXPECT_TRUE(Has(ada.out, "Orlith Hold: arena 'Sunken Hold', 8 units, normal, client, autoplay"));
    EXPECT_TRUE(Has(ada.out, "Orlith Hold: joined match 1 in seat ")) << ada.out;
    const std::vector<std::string> stats = LinesWith(ada.out, "Orlith Hold net: snapshots ");
    ASSERT_FALSE(stats.empty()) << ada.out;
    EXPECT_TRUE(Has(stats[0], ", teleports ")) << stats[0];
    EXPECT_EQ(bob.termSignal, 9);
    EXPECT_TRUE(Has(bob.out, "Orlith Hold net: snapshots ")) << bob.out;

    // Ada said goodbye; Bob went silent and timed out. Both seats went back to bots.
    EXPECT_EQ(LinesWith(server.out, "' left; a bot takes seat ").size(), 2u) << server.out;
    EXPECT_TRUE(Has(server.out, "timed out after 10.0s of silence")) << server.out;
}

// A TCP port free at the time of the call.
std::uint16_t FreeTcpPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

// The longest frame the server measured in its last health window (ms), read
// from its metrics; -1 when it did not answer.
double ServerFrameBusyMaxMs(std::uint16_t healthPort) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(healthPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string reply;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t n = recv(fd, buffer, sizeof buffer, 0); n > 0; n = recv(fd, buffer, sizeof buffer, 0)) {
                reply.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    const std::string token = "kavo_frame_busy_milliseconds{stat=\"max\"} ";
    const std::size_t at = reply.find(token);
    return at == std::string::npos ? -1.0 : std::strtod(reply.c_str() + at + token.size(), nullptr);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A peer that acknowledges nothing and repeats Connect (and the game's
// Hello) as fast as it can send must not cost a playing client its states,
// nor stretch the server's frames. The flood runs from the client's first
// statistics line (its join is behind it) to its exit, through the client's
// next `windows` 5-second windows (KAVO_FLOOD_WINDOWS, default 2).
TEST(OrlithHoldProcess, APeerThatNeverAcknowledgesAndFloodsConnectCostsAPlayerNoStates) {
    int windows = 2;
    if (const char* text = std::getenv("KAVO_FLOOD_WINDOWS")) {
        windows = std::max(1, std::atoi(text));
    }
    kavo::test::EngineInstall serverInstall;
    kavo::test::EngineInstall adaInstall;
    const std::uint16_t port = kavo::test::FreeUdpPort();
    const std::uint16_t healthPort = FreeTcpPort();
    const int adaFrames = 300 * (windows + 1) + 30;

    kavo::test::ProcessResult server;
    std::thread serverThread([&] {
        server = RunGame(serverInstall, {"--server", "--port=" + std::to_string(port),
                                         "--health-port=" + std::to_string(healthPort),
                                         "--frames=" + std::to_string(adaFrames + 600)});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    kavo::net::scripted::ScriptedPeer flooder(port);
    ASSERT_TRUE(flooder.Handshake());
    const kavo::net::scripted::Bytes connect = kavo::net::NetMessage(kavo::net::MessageType::Connect, 0).Serialize();
    const kavo::net::scripted::Bytes hello = MakeHello({1, "Flood"}).Serialize();
    flooder.SendMessages({connect, hello}, true);

    std::atomic<bool> adaDone = false;
    kavo::test::ProcessResult ada;
    std::thread adaThread([&] {
        ada = RunGame(adaInstall, {"--headless", "--connect=127.0.0.1:" + std::to_string(port), "--autoplay",
                                   "--netstats", "--name=Ada", "--frames=" + std::to_string(adaFrames)});
        adaDone = true;
    });
    const std::filesystem::path adaLog = adaInstall.Dir() / "Saved" / "Logs" / "Engine.log";
    while (!adaDone && !Has(ReadFile(adaLog), "Orlith Hold net: snapshots ")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::vector<kavo::net::scripted::Bytes> flood(100, connect);
    flood.push_back(hello);
    std::size_t packets = 0;
    std::vector<double> busyMax;
    auto nextSample = std::chrono::steady_clock::now();
    while (!adaDone) {
        flooder.SendMessages(flood, true);
        ++packets;
        (void)flooder.Drain();
        if (std::chrono::steady_clock::now() >= nextSample) {
            nextSample += std::chrono::milliseconds(250);
            busyMax.push_back(ServerFrameBusyMaxMs(healthPort));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    adaThread.join();
    serverThread.join();

    EXPECT_EQ(ada.exitCode, 0) << ada.err;
    EXPECT_EQ(server.exitCode, 0) << server.err;
    EXPECT_GT(packets, 1000u);
    // Each 5-second window of 30 states a second that the flood ran through
    // holds at least 90% of them.
    const std::vector<std::string> stats = LinesWith(ada.out, "Orlith Hold net: snapshots ");
    ASSERT_GE(stats.size(), static_cast<std::size_t>(windows + 1)) << ada.out;
    for (std::size_t w = 1; w <= static_cast<std::size_t>(windows); ++w) {
        const std::string& line = stats[w];
        const long snapshots = std::strtol(line.c_str() + line.find("snapshots ") + 10, nullptr, 10);
        EXPECT_GE(snapshots, 135) << line;
    }
    // The server's own frame measurements, sampled through the flood.
    ASSERT_GE(busyMax.size(), static_cast<std::size_t>(windows * 10));
    for (const double ms : busyMax) {
        EXPECT_GE(ms, 0.0);
        EXPECT_LT(ms, 50.0);
    }
    // One accept each for the player and the flooder: repeats made no player.
    EXPECT_EQ(test::CountOf(server.out, "Connection accepted: connID="), 2u) << server.out;
    std::printf("flood: %zu packets of %zu messages; server frame busy max per window (ms):", packets, flood.size());
    for (const double ms : busyMax) {
        std::printf(" %.1f", ms);
    }
    std::printf("\nclient windows:");
    for (const std::string& line : stats) {
        std::printf(" [%s]", line.c_str());
    }
    std::printf("\n");
}

}  // namespace
}  // namespace orlith
