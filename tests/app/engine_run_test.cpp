// Whole-program checks of the engine's start-up, loop and shutdown, driven
// through the executable's headless mode.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"

namespace kavo::test {
namespace {

// Launches the engine executable without a window and judges it from outside, by exit code,
// standard error, the log and files under Saved. Tests that loop over options or signals create a
// new install for each run, so that a line left by an earlier run cannot satisfy a later check.
// Where state has to carry over, as with the install id, two runs share one install on purpose.
// Runs end through a frame limit, a console quit, a signal, a refusal at start-up or a log line
// being waited for, depending on what is tested.
TEST(EngineRunTest, HeadlessFramesRunStartupAndShutdownInOrder) {
    EngineInstall install;
    const ProcessResult r = install.Run({"--headless", "--frames=120"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectInOrder(install.ReadLog(), {
                                         "[App] ============================================================",
                                         "[App]   KavoEngine v0.1.0",
                                         "[App]   Build: Shipping",
                                         "[App]   Platform: Linux x64",
                                         "[App]   CPU Cores: ",
                                         "[info] [App] Online subsystem live: provider 'LocalStub'",
                                         "[App] Engine initialization complete",
                                         "[App] Entering main loop (headless)",
                                         "[App] --frames=120: auto-quit after 120 frames",
                                         "[App] --frames limit reached (120); requesting shutdown",
                                         "[App] Main loop exited",
                                         "[App] Engine shutting down...",
                                         "[App]   Total ticks: ",
                                         "[info] [App] Online subsystem shut down",
                                         "[info] [App] DLC mount manager shut down",
                                         "[App] Engine shutdown complete",
                                     });
}

TEST(EngineRunTest, TickrateAppliesOnlyInRange) {
    struct Case {
        const char* option;
        const char* line;
    };
    // 30 Hz gives a step of 1/30 = 0.0333 s. Zero lies just below the range and "abc" is no
    // number, yet both get the same warning and leave the rate at 60 Hz.
    const Case cases[] = {
        {"--tickrate=30", "[info] [App] --tickrate=30: fixed timestep 0.0333s"},
        {"--tickrate=0", "[warning] [App] --tickrate=0 out of range [1,240]; keeping 60 Hz"},
        {"--tickrate=abc", "[warning] [App] --tickrate=abc out of range [1,240]; keeping 60 Hz"},
    };
    for (const Case& c : cases) {
        EngineInstall install;
        // Each server run asks for a free port, so it does not depend on a fixed one being
        // available.
        const ProcessResult r =
            install.Run({"--server", "--port=" + std::to_string(FreeUdpPort()), c.option, "--frames=2"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(install.ReadLog().find(c.line), std::string::npos) << c.option;
    }
}

TEST(EngineRunTest, TerminationSignalShutsDownCleanly) {
    // An ignored signal stays ignored across exec, as when a shell starts a background job. The
    // engine therefore has to react to the signal even if it inherited that setting, and both
    // cases are run for both signals, four runs in all.
    for (bool inheritedIgnored : {false, true}) {
        for (int sig : {15 /*SIGTERM*/, 2 /*SIGINT*/}) {
            EngineInstall install;
            ProcessOptions options;
            options.signal = sig;
            // The signal is sent once this text shows up in the log, which puts it inside the main
            // loop and not in start-up. A log left from an earlier run would already hold the text
            // and fire it too soon, hence the new install each time.
            options.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
            options.signalWhenText = "Entering main loop";
            options.ignoreSignalInChild = inheritedIgnored;
            // No --frames is given, so nothing but the signal is meant to end this run.
            const ProcessResult r = install.Run({"--headless"}, options);
            EXPECT_EQ(r.exitCode, 0) << "signal " << sig << " ignored " << inheritedIgnored << r.err;
            ExpectInOrder(install.ReadLog(), {"[App] Shutdown requested by signal (Ctrl+C / SIGTERM / console close)",
                                              "[App] Main loop exited", "[App] Engine shutdown complete"});
        }
    }
}

TEST(EngineRunTest, RenderTestRefusesHeadlessBeforeLogging) {
    for (const char* mode : {"--server", "--headless"}) {
        EngineInstall install;
        const ProcessResult r = install.Run({"--render-test=x", mode});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "--render-test requires a GPU and cannot combine with --headless/--server\n");
        // An empty log shows that the refusal comes before logging starts; the message goes to
        // standard error alone.
        EXPECT_TRUE(install.ReadLog().empty());
    }
}

TEST(EngineRunTest, InstallIdIsWrittenOnceAndReused) {
    EngineInstall install;
    ASSERT_EQ(install.Run({"--headless", "--frames=1"}).exitCode, 0);
    const std::string id = ReadTestFile(install.Dir() / "Saved" / "install_id.txt");
    // Fatal on a wrong length, so a missing or empty id cannot slip through the character loop
    // below, which would check nothing.
    ASSERT_EQ(id.size(), 16u);
    for (char c : id) {
        // The cast matters because isdigit is undefined for negative char values. Upper-case hex
        // digits are rejected.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) << id;
    }
    // The second run uses the same install and must find the id and keep it; a newly generated one
    // would differ from the first.
    ASSERT_EQ(install.Run({"--headless", "--frames=1"}).exitCode, 0);
    EXPECT_EQ(ReadTestFile(install.Dir() / "Saved" / "install_id.txt"), id);
}

}  // namespace
}  // namespace kavo::test

namespace kavo::test {
namespace {

TEST(EngineRunTest, ExecRunsBeforeTheFirstFrameAndQuitEndsTheLoop) {
    EngineInstall install;
    // The double semicolon leaves an empty command in the middle, which must not keep quit from
    // running. The limit of 600 frames is a backstop: if quit did nothing, the run would still
    // end, but with frames counted.
    const ProcessResult r = install.Run({"--headless", "--exec=echo hi;;quit", "--frames=600"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    // The quit request is logged ahead of the reply to quit, because the command acts first and
    // its reply is written after it returns.
    ExpectInOrder(
        log, {"[Core] Console commands registered (", "[ECS] ECS world initialized",
              "[App] Localization live: table 'Engine' (", "[App] Data tables live: 1 table(s) (0 from disk)",
              "[App] Entering main loop (headless)", "[App] --exec: echo hi -> hi", "[App] Quit requested via console",
              "[App] --exec: quit -> Shutting down...", "[App] Main loop exited", "[App] Localization shut down",
              "[ECS] ECS world destroyed", "[App] Engine shutdown complete"});
    // Zero ticks and zero frames prove that the commands ran before the first frame and that quit
    // let none begin.
    EXPECT_NE(log.find("  Total ticks: 0  Total frames: 0"), std::string::npos);
}

}  // namespace
}  // namespace kavo::test

namespace kavo::test {
namespace {

TEST(EngineRunTest, WorkerCountOutOfRangeFallsBackToTheDefault) {
    // 0 and 65 sit just outside 1..64, and "four" is not a number; all three take the same
    // fallback.
    for (const char* value : {"0", "65", "four"}) {
        EngineInstall install;
        const ProcessResult r = install.Run(
            {"--server", "--port=" + std::to_string(FreeUdpPort()), "--frames=1", std::string("--workers=") + value});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string log = install.ReadLog();
        EXPECT_NE(log.find("[warning] [App] --workers=" + std::string(value) + " out of range (1..64); using default"),
                  std::string::npos)
            << log;
        // The job system must still come up after the warning; its worker count is left open here
        // because the default is not fixed by this test.
        EXPECT_NE(log.find("[Jobs] Job system initialized ("), std::string::npos);
    }
    // The counterpart with a value in range: 3 must reach the job system unchanged.
    EngineInstall install;
    ASSERT_EQ(install.Run({"--headless", "--frames=1", "--workers=3"}).exitCode, 0);
    EXPECT_NE(install.ReadLog().find("[info] [Jobs] Job system initialized (3 workers)"), std::string::npos);
}


TEST(EngineRunTest, OnlineCommandSignsInAndOutWithTheLocalProvider) {
    EngineInstall install;
    // Neither --frames nor quit appears, so the run is tied to the reply of the last command
    // through UntilLogged. That text must match the last command in the list, or the run would be
    // ended at the wrong moment.
    const ProcessResult r = install.Run({"--headless", "--exec=online;online signin;online signout;online signin Q Queen"},
                                        UntilLogged(install, "[App] online signin Q Queen -> "));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The doubled backslash expects the literal characters \x0a: line breaks inside a reply are
    // escaped, which keeps the reply on one log line. Signing in without arguments yields
    // Developer (dev_user), while "Q Queen" is read as id first, then display name.
    ExpectInOrder(install.ReadLog(),
                  {"[App] Online subsystem live: provider 'LocalStub'",
                   "[App] online -> provider: LocalStub (available)\\x0aidentity: signed out\\x0aachievements: 0/3 "
                   "unlocked\\x0aservices: leaderboards cloud friends party matchmaking sessions voice",
                   "[App] online signin -> signed in as Developer (dev_user)",
                   "[App] online signout -> signed out",
                   "[App] online signin Q Queen -> signed in as Queen (Q)",
                   "[App] Online subsystem shut down", "[App] DLC mount manager shut down"});
}
}  // namespace
}  // namespace kavo::test
