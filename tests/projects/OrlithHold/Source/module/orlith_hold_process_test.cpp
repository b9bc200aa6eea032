// The game module in the executable: an unattended offline match and a
// dedicated server with two autoplaying clients over encrypted UDP on
// loopback, each checked through the processes' output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/net/messages/net_message.h"
#include "engine/net/transport/udp_socket.h"
#include "projects/OrlithHold/Source/protocol/hello_message.h"
#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"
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

std::filesystem::path LogOf(const kavo::test::EngineInstall& install) {
    return install.Dir() / "Saved" / "Logs" / "Engine.log";
}

// Waits until the log holds the text `count` times, within a generous bound
// for a loaded machine; false past it or once `ended` (the run) is set.
bool WaitForLog(const std::filesystem::path& log, const std::string& text, std::size_t count = 1,
                const std::atomic<bool>* ended = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < deadline && (ended == nullptr || !*ended)) {
        std::ifstream file(log);
        std::stringstream content;
        content << file.rdbuf();
        if (test::CountOf(content.str(), text) >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits for a server run of the install to listen on the port, so that a
// client's first handshake is not sent into the void (it would cost a
// reconnect after ten seconds).
void WaitForServer(const kavo::test::EngineInstall& server, std::uint16_t port,
                   const std::atomic<bool>* ended = nullptr) {
    EXPECT_TRUE(WaitForLog(LogOf(server), "Dedicated server listening on UDP " + std::to_string(port) + " ", 1, ended))
        << "the server did not start listening";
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

// The README's run without a display (what scripts/run.sh starts: the
// project, headless, no --frames, no --autoplay) plays one offline match and
// ends on its own with its result as the game's last line, exit code 0.
TEST(OrlithHoldProcess, AHeadlessRunWithoutAutoplayEndsAtItsMatchResult) {
    kavo::test::EngineInstall install;
    kavo::test::ProcessOptions options;
    options.timeoutMs = 90000;  // a run that idles after its result is killed here
    const kavo::test::ProcessResult run = RunGame(install, {"--headless", "--matchtime=3"}, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_TRUE(Has(run.out, "Orlith Hold: arena 'Sunken Hold', 8 units, normal, offline\n")) << run.out;
    const std::vector<std::string> results = LinesWith(run.out, " after 3s (spires ");
    ASSERT_EQ(results.size(), 1u) << run.out;
    EXPECT_EQ(LinesWith(run.out, "Orlith Hold: ").back(), results[0]);
}

TEST(OrlithHoldProcess, AServerSeatsTwoClientsAndABotTakesTheSeatOfAKilledOne) {
    kavo::test::EngineInstall serverInstall;
    kavo::test::EngineInstall adaInstall;
    kavo::test::EngineInstall bobInstall;
    const std::string port = std::to_string(kavo::test::FreeUdpPort());

    // The server ends (SIGTERM, a clean shutdown) once both seats have gone
    // back to bots; its frame limit stays the bound.
    kavo::test::TempDir stopDir;
    const std::filesystem::path stopFile = stopDir / "stop";
    kavo::test::ProcessResult server;
    std::atomic<bool> serverEnded = false;
    std::thread serverThread([&] {
        server = RunGame(serverInstall, {"--server", "--port=" + port, "--frames=1500"},
                         {.signalWhenFile = stopFile, .signalWhenText = "stop"});
        serverEnded = true;
    });
    WaitForServer(serverInstall, static_cast<std::uint16_t>(std::stoi(port)), &serverEnded);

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
    WaitForLog(LogOf(serverInstall), "' left; a bot takes seat ", 2, &serverEnded);
    std::ofstream(stopFile) << "stop";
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
// next `windows` 5-second windows (KAVO_FLOOD_WINDOWS, default 4: 20 s).
TEST(OrlithHoldProcess, APeerThatNeverAcknowledgesAndFloodsConnectCostsAPlayerNoStates) {
    int windows = 4;
    if (const char* text = std::getenv("KAVO_FLOOD_WINDOWS")) {
        windows = std::max(1, std::atoi(text));
    }
    kavo::test::EngineInstall serverInstall;
    kavo::test::EngineInstall adaInstall;
    const std::uint16_t port = kavo::test::FreeUdpPort();
    const std::uint16_t healthPort = kavo::test::FreeTcpPort();
    const int adaFrames = 300 * (windows + 1) + 30;

    kavo::test::ProcessResult server;
    // Joining threads: a failed assertion below ends the test, not the process.
    // The server ends once the flood and its samples are over (its frame
    // limit stays the bound).
    kavo::test::TempDir stopDir;
    const std::filesystem::path stopFile = stopDir / "stop";
    std::jthread serverThread([&] {
        server = RunGame(serverInstall,
                         {"--server", "--port=" + std::to_string(port), "--health-port=" + std::to_string(healthPort),
                          "--frames=" + std::to_string(adaFrames + 600)},
                         {.signalWhenFile = stopFile, .signalWhenText = "stop"});
    });
    WaitForServer(serverInstall, port);

    kavo::net::scripted::ScriptedPeer flooder(port);
    ASSERT_TRUE(flooder.Handshake());
    const kavo::net::scripted::Bytes connect = kavo::net::NetMessage(kavo::net::MessageType::Connect, 0).Serialize();
    const kavo::net::scripted::Bytes hello = MakeHello({1, "Flood"}).Serialize();
    flooder.SendMessages({connect, hello}, true);

    std::atomic<bool> adaDone = false;
    kavo::test::ProcessResult ada;
    std::jthread adaThread([&] {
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
    std::ofstream(stopFile) << "stop";
    serverThread.join();

    EXPECT_EQ(ada.exitCode, 0) << ada.err;
    EXPECT_EQ(server.exitCode, 0) << server.err;
    EXPECT_GT(packets, 1000u);
    // Each 5-second window the flood ran through holds at least 90% of the
    // states of the first window, which the flood did not touch (and which
    // also holds the join, so it is if anything the smaller).
    const std::vector<std::string> stats = LinesWith(ada.out, "Orlith Hold net: snapshots ");
    ASSERT_GE(stats.size(), static_cast<std::size_t>(windows + 1)) << ada.out;
    const auto snapshotsOf = [](const std::string& line) {
        return std::strtol(line.c_str() + line.find("snapshots ") + 10, nullptr, 10);
    };
    const long unflooded = snapshotsOf(stats[0]);
    EXPECT_GE(unflooded, 100) << stats[0];
    for (std::size_t w = 1; w <= static_cast<std::size_t>(windows); ++w) {
        EXPECT_GE(snapshotsOf(stats[w]) * 10, unflooded * 9) << stats[w];
    }
    // The server's own frame measurements, sampled through the flood: the
    // longest frame of every window, the worst included, stays far from a
    // stall. The bound is 15 steps' time, not a speed target (those are the
    // benchmarks'): a sanitizer build on a loaded machine has shown 45 ms.
    ASSERT_GE(busyMax.size(), static_cast<std::size_t>(windows * 10));
    EXPECT_GE(*std::min_element(busyMax.begin(), busyMax.end()), 0.0);
    EXPECT_LT(*std::max_element(busyMax.begin(), busyMax.end()), 250.0);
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

// A UDP relay between a client and a server that records what the client
// sends; the server sees the relay's address as the client's, so the relay
// can replay the recording from that very address.
class RecordingRelay {
public:
    explicit RecordingRelay(std::uint16_t serverPort) : m_serverPort(serverPort) {
        EXPECT_TRUE(m_socket.Open() && m_socket.Bind(0));
        m_port = m_socket.LocalPort().value_or(0);
        m_thread = std::thread([this] { Run(); });
    }
    ~RecordingRelay() { Stop(); }
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    /// What the client sent, in order (only once stopped).
    [[nodiscard]] const std::vector<kavo::net::scripted::Bytes>& Recording() const { return m_recording; }
    /// The client's handshake datagram (kind 3), once it passed.
    [[nodiscard]] kavo::net::scripted::Bytes Handshake() const {
        std::lock_guard lock(m_mutex);
        for (const auto& datagram : m_recording) {
            if (datagram.size() == 70 && datagram[5] == 3) {
                return datagram;
            }
        }
        return {};
    }
    /// Sends datagrams to the server from the relay's address, `gapMs` apart.
    void Replay(const std::vector<kavo::net::scripted::Bytes>& datagrams, int gapMs) {
        for (const auto& datagram : datagrams) {
            int error = 0;
            (void)m_socket.SendTo(kavo::net::scripted::kLoopbackAddress, m_serverPort, datagram.data(), datagram.size(),
                                  error);
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        }
    }

private:
    void Run() {
        std::uint8_t buffer[2048];
        while (!m_stop) {
            bool any = false;
            while (const auto info = m_socket.Receive(buffer, sizeof buffer)) {
                any = true;
                const std::size_t size = std::min(info->size, sizeof buffer);
                int error = 0;
                if (info->port == m_serverPort) {
                    if (m_clientPort != 0) {
                        (void)m_socket.SendTo(kavo::net::scripted::kLoopbackAddress, m_clientPort, buffer, size, error);
                    }
                    continue;
                }
                m_clientPort = info->port;
                {
                    std::lock_guard lock(m_mutex);
                    m_recording.emplace_back(buffer, buffer + size);
                }
                (void)m_socket.SendTo(kavo::net::scripted::kLoopbackAddress, m_serverPort, buffer, size, error);
            }
            if (!any) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }

    kavo::net::UdpSocket m_socket;
    std::uint16_t m_port = 0;
    std::uint16_t m_serverPort = 0;
    std::uint16_t m_clientPort = 0;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    std::vector<kavo::net::scripted::Bytes> m_recording;
    std::thread m_thread;
};

// A player's recorded handshake, replayed from its address while it plays,
// leaves it playing; replayed after it quit, together with the whole
// recorded session, it seats nobody.
TEST(OrlithHoldProcess, ARecordedHandshakeAndSessionReplayedNeitherKickNorReseatAPlayer) {
    kavo::test::EngineInstall serverInstall;
    kavo::test::EngineInstall adaInstall;
    const std::uint16_t port = kavo::test::FreeUdpPort();
    kavo::test::ProcessResult server;
    // Joining threads: a failed assertion below ends the test, not the process.
    std::jthread serverThread([&] {
        server = RunGame(serverInstall, {"--server", "--port=" + std::to_string(port), "--frames=1500"});
    });
    WaitForServer(serverInstall, port);
    RecordingRelay relay(port);

    std::atomic<bool> adaDone = false;
    kavo::test::ProcessResult ada;
    std::jthread adaThread([&] {
        ada = RunGame(adaInstall, {"--headless", "--connect=127.0.0.1:" + std::to_string(relay.Port()), "--autoplay",
                                   "--netstats", "--name=Ada", "--frames=630"});
        adaDone = true;
    });
    const std::filesystem::path adaLog = adaInstall.Dir() / "Saved" / "Logs" / "Engine.log";
    while (!adaDone && !Has(ReadFile(adaLog), "Orlith Hold net: snapshots ")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const kavo::net::scripted::Bytes handshake = relay.Handshake();
    ASSERT_EQ(handshake.size(), 70u);
    relay.Replay(std::vector<kavo::net::scripted::Bytes>(200, handshake), 5);
    adaThread.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    relay.Stop();
    std::vector<kavo::net::scripted::Bytes> replay = {handshake};
    for (const auto& datagram : relay.Recording()) {
        if (datagram.size() > 6 && datagram[5] == 4) {
            replay.push_back(datagram);
        }
    }
    ASSERT_GT(replay.size(), 100u);
    relay.Replay(replay, 1);
    serverThread.join();

    EXPECT_EQ(ada.exitCode, 0) << ada.err;
    EXPECT_EQ(server.exitCode, 0) << server.err;
    // Ada played on through the replays: the window they fell in holds at
    // least 90% of the states of the one before.
    const std::vector<std::string> stats = LinesWith(ada.out, "Orlith Hold net: snapshots ");
    ASSERT_GE(stats.size(), 2u) << ada.out;
    const long first = std::strtol(stats[0].c_str() + stats[0].find("snapshots ") + 10, nullptr, 10);
    const long second = std::strtol(stats[1].c_str() + stats[1].find("snapshots ") + 10, nullptr, 10);
    EXPECT_GE(first, 100) << stats[0];
    EXPECT_GE(second * 10, first * 9) << stats[1];
    EXPECT_EQ(test::CountOf(server.out, "re-handshaked; replacing its session"), 0u) << server.out;
    EXPECT_TRUE(Has(server.out, "Handshake from 127.0.0.1:" + std::to_string(relay.Port()) +
                                    " ignored: it repeats the one that made connection 1's session"))
        << server.out;
    // One seat for Ada, one peer: the replayed session made no other.
    EXPECT_EQ(test::CountOf(server.out, "'Ada' (connection "), 1u) << server.out;
    EXPECT_EQ(test::CountOf(server.out, "New UDP peer: connection "), 1u) << server.out;
    // The refusals were logged at most about once a second.
    EXPECT_LE(test::CountOf(server.out, "] [Network] Handshake from "), 20u) << server.out;
}

// Seconds of the day of a console line's "[HH:MM:SS.mmm]" stamp.
std::optional<double> StampSeconds(const std::string& line) {
    int hours = 0;
    int minutes = 0;
    double seconds = 0.0;
    if (std::sscanf(line.c_str(), "[%d:%d:%lf]", &hours, &minutes, &seconds) != 3) {
        return std::nullopt;
    }
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

// A headless client on a loss-free loopback: every teleport its statistics
// count has one of its own unit's deaths (the respawn follows 3 s later) or
// a match's end behind it, within the 5 s window and the respawn before it.
// Small corrections alone must never add up to one, though nothing draws
// the client and only its fixed steps fade them.
TEST(OrlithHoldProcess, ALossFreeHeadlessClientCountsTeleportsOnlyForDeathsRespawnsAndRestarts) {
    kavo::test::EngineInstall serverInstall;
    kavo::test::EngineInstall clientInstall;
    const std::string port = std::to_string(kavo::test::FreeUdpPort());
    kavo::test::ProcessResult server;
    // The server ends with the client's run (its frame limit stays the bound).
    std::thread serverThread([&] {
        server = RunGame(serverInstall, {"--server", "--port=" + port, "--frames=2700"},
                         {.signalWhenFile = LogOf(clientInstall), .signalWhenText = "Engine shutdown complete"});
    });
    WaitForServer(serverInstall, static_cast<std::uint16_t>(std::stoi(port)));
    const kavo::test::ProcessResult client =
        RunGame(clientInstall, {"--headless", "--connect=127.0.0.1:" + port, "--autoplay", "--netstats",
                                "--name=Ada", "--frames=2400"});
    serverThread.join();
    ASSERT_EQ(client.exitCode, 0) << client.err;
    ASSERT_EQ(server.exitCode, 0) << server.err;
    ASSERT_TRUE(Has(client.out, "Orlith Hold: joined match 1 in seat ")) << client.out;

    constexpr double kWindow = 5.0 + 3.0 + 1.0;  // statistics period, respawn, slack
    std::vector<double> causes;  // stamps of own deaths and match ends
    int windows = 0;
    int teleports = 0;
    double previous = 0.0;
    double dayOffset = 0.0;
    std::istringstream lines(client.out);
    for (std::string line; std::getline(lines, line);) {
        std::optional<double> stamp = StampSeconds(line);
        if (!stamp) {
            continue;
        }
        if (*stamp + dayOffset + 3600.0 < previous) {
            dayOffset += 86400.0;  // past midnight
        }
        previous = *stamp + dayOffset;
        if (Has(line, "Orlith Hold: [") && (Has(line, "] You fell") || Has(line, " rang out You"))) {
            causes.push_back(previous);
        } else if (Has(line, "Orlith Hold: ") && (Has(line, " wins after ") || Has(line, "Draw after "))) {
            causes.push_back(previous);
        }
        const std::size_t at = line.find(", teleports ");
        if (!Has(line, "Orlith Hold net: snapshots ") || at == std::string::npos) {
            continue;
        }
        ++windows;
        const int count = std::atoi(line.c_str() + at + 12);
        teleports += count;
        if (count == 0) {
            continue;
        }
        const bool explained = std::any_of(causes.begin(), causes.end(), [&](double cause) {
            return cause <= previous && previous - cause <= kWindow;
        });
        EXPECT_TRUE(explained) << "teleports without a death or a match end behind them: " << line;
    }
    // About 40 s of play: seven windows of statistics.
    EXPECT_GE(windows, 6) << client.out;
    EXPECT_LE(teleports, 2 * static_cast<int>(causes.size())) << client.out;
}

// A pipe in place of the player's profile once held start-up in its open for
// good, and SIGTERM could not end it. Now the pipe is refused with a warning
// and the run ends on its frames; and SIGTERM sent while the game opens
// (the profile is read then) ends the process with its shutdown lines.
// The match lives in the module, not in the world: saving it would write an
// empty save and loading one would wipe the arena, so both are refused and
// the save already on disk stays as it was.
TEST(OrlithHoldProcess, SaveAndLoadAreRefusedInAMatchAndLeaveSavesAlone) {
    kavo::test::EngineInstall install;
    const std::filesystem::path saves = install.Dir() / "Saved" / "SaveGames";
    std::filesystem::create_directories(saves);
    const std::string earlier = R"({"entities": [{"id": 1, "Transform": {}}], "version": 2})";
    {
        std::ofstream(saves / "slot1.sav") << earlier;
    }
    const kavo::test::ProcessResult r =
        RunGame(install, {"--headless", "--frames=3", "--exec=save slot1;load slot1;save fresh;saves"},
                {.timeoutMs = 120000});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    std::size_t pos = 0;
    for (const char* line : {"game module 'OrlithHold' loaded",
                             "[App] --exec: save slot1 -> save refused: the running game cannot be saved\n",
                             "[App] --exec: load slot1 -> load refused: the running game cannot be replaced by a save\n",
                             "[App] --exec: save fresh -> save refused: the running game cannot be saved\n",
                             "[App] --exec: saves -> save slots: slot1\n"}) {
        const std::size_t found = log.find(line, pos);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        pos = found;
    }
    EXPECT_FALSE(Has(log, "Game saved to slot")) << log;
    EXPECT_FALSE(Has(log, "Game loaded from slot")) << log;
    std::stringstream kept;
    kept << std::ifstream(saves / "slot1.sav").rdbuf();
    EXPECT_EQ(kept.str(), earlier);
    EXPECT_FALSE(std::filesystem::exists(saves / "fresh.sav"));
}

TEST(OrlithHoldProcess, APipeInPlaceOfTheProfileNeitherHangsStartUpNorHoldsOffSigterm) {
    const auto makePipe = [](const kavo::test::EngineInstall& install) {
        const std::filesystem::path profile = install.Dir() / "Saved" / "OrlithHold" / "profile.json";
        std::filesystem::create_directories(profile.parent_path());
        return ::mkfifo(profile.c_str(), 0600) == 0;
    };
    const std::string refused = "[warning] [App] Orlith Hold: profile ";
    {
        kavo::test::EngineInstall install;
        ASSERT_TRUE(makePipe(install));
        const kavo::test::ProcessResult r = RunGame(install, {"--headless", "--frames=3"}, {.timeoutMs = 120000});
        EXPECT_EQ(r.termSignal, 0) << "killed: start-up hung";
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string log = install.ReadLog();
        EXPECT_TRUE(Has(log, refused)) << log;
        EXPECT_TRUE(Has(log, "/Saved/OrlithHold/profile.json not read: not a regular file; using the default settings"))
            << log;
        EXPECT_TRUE(Has(log, "[App] Engine shutdown complete")) << log;
        EXPECT_TRUE(std::filesystem::is_fifo(install.Dir() / "Saved" / "OrlithHold" / "profile.json"));
    }
    kavo::test::EngineInstall install;
    ASSERT_TRUE(makePipe(install));
    kavo::test::ProcessOptions options;
    options.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
    options.signalWhenText = "[Editor] Project '";  // the game module and its profile follow
    options.timeoutMs = 120000;
    const kavo::test::ProcessResult r = RunGame(install, {"--headless"}, options);
    EXPECT_EQ(r.termSignal, 0) << "killed: SIGTERM did not end it";
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    EXPECT_TRUE(Has(log, "[App] Shutdown requested by signal")) << log;
    EXPECT_TRUE(Has(log, "[App] Main loop exited")) << log;
    EXPECT_TRUE(Has(log, "[App] Engine shutdown complete")) << log;
    EXPECT_GE(r.secondsAfterSignal, 0.0);
    EXPECT_LT(r.secondsAfterSignal, 30.0);  // generous under the sanitizers
}

}  // namespace
}  // namespace orlith
