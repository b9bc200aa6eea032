// The game module in the executable: an unattended offline match and a
// dedicated server with two autoplaying clients over encrypted UDP on
// loopback, each checked through the processes' output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/engine_process.h"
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
    std::thread serverThread(
        [&] { server = RunGame(serverInstall, {"--server", "--port=" + port, "--frames=2700"}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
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

}  // namespace
}  // namespace orlith
