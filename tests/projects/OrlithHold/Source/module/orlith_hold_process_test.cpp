// The game module in the executable: an unattended offline match and a
// dedicated server with two autoplaying clients over encrypted UDP on
// loopback, each checked through the processes' output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <chrono>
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

// A pipe in place of the player's profile once held start-up in its open for
// good, and SIGTERM could not end it. Now the pipe is refused with a warning
// and the run ends on its frames; and SIGTERM sent while the game opens
// (the profile is read then) ends the process with its shutdown lines.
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
