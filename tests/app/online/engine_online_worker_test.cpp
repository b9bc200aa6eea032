// Whole-program checks that a slow online backend never holds the frame:
// the "online" command answers at once and its answer follows later, and
// shutdown abandons what waits instead of waiting for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/common/engine_process.h"
#include "tests/common/hostile_http_server.h"
#include "tests/common/text_order.h"

namespace kavo::test {
namespace {

// A backend that sends its answer one byte every 50 ms: `bytes` bytes, then
// it closes (the engine's per-request bound is 10 s, far above that).
HostileHttpServer TricklingBackend(std::size_t bytes) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n";
    return HostileHttpServer(head, "x", std::chrono::milliseconds(50), head.size() + bytes);
}

const char* const kWaiting = "[App] --exec: online signin x -> waiting for the online service; the answer follows";

TEST(EngineOnlineWorkerTest, FramesGoOnWhileARequestTricklesAndTheAnswerFollows) {
    // 20 bytes: each request (the start-up probe, then the sign-in) ends
    // after about a second, the answer lands while frames run.
    const HostileHttpServer backend = TricklingBackend(20);
    EngineInstall install;
    ProcessOptions options;
    options.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
    options.signalWhenText = "[App] online signin x -> ";
    options.timeoutMs = 45000;
    const ProcessResult r =
        install.Run({"--headless", "--online-url=" + backend.Url(), "--exec=online signin x;online ach.unlock"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ExpectInOrder(install.ReadLog(), {"[info] [App] Online subsystem live: provider 'KavoOnline'", kWaiting,
                                      // a usage error needs no backend: at once
                                      "[App] --exec: online ach.unlock -> usage: online ach.unlock <id>",
                                      "[info] [App] online signin x -> sign-in failed",
                                      "Shutdown requested by signal", "[info] [App] Online subsystem shut down"});
}

TEST(EngineOnlineShutdownTest, AFrameLimitEndsTheRunWhileARequestStillTrickles) {
    const HostileHttpServer backend = TricklingBackend(1000000);
    EngineInstall install;
    ProcessOptions options;
    options.timeoutMs = 45000;
    const ProcessResult r =
        install.Run({"--headless", "--frames=30", "--online-url=" + backend.Url(), "--exec=online signin x"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    // Thirty frames ran while the probe and the sign-in waited for the
    // backend; neither answer is shown after shutdown.
    ExpectInOrder(log, {kWaiting, "--frames limit reached (30)", "request(s) abandoned at shutdown",
                        "[info] [App] Online subsystem shut down"});
    EXPECT_EQ(log.find("[App] online signin x -> "), std::string::npos);
}

TEST(EngineOnlineShutdownTest, SigtermWhileARequestTricklesEndsTheEngineSoon) {
    const HostileHttpServer backend = TricklingBackend(1000000);
    EngineInstall install;
    ProcessOptions options;
    options.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
    options.signalWhenText = kWaiting;
    options.timeoutMs = 45000;
    const ProcessResult r =
        install.Run({"--headless", "--online-url=" + backend.Url(), "--exec=online signin x"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The trickle would last the request's whole 10 s bound; the stop flag
    // ends it at once. Generous for a loaded machine, well below the bound.
    ASSERT_GE(r.secondsAfterSignal, 0.0);
    EXPECT_LT(r.secondsAfterSignal, 7.0);
    ExpectInOrder(install.ReadLog(), {"Shutdown requested by signal", "request(s) abandoned at shutdown",
                                      "[info] [App] Online subsystem shut down"});
}

TEST(EngineOnlineShutdownTest, SigtermWhileAStoreLockIsHeldElsewhereEndsTheWait) {
    EngineInstall install;
    ProcessResult r = install.Run({"--headless", "--exec=online signin;online ach.progress explorer 3"},
                                  UntilLogged(install, "[App] online ach.progress explorer 3 -> "));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Another process holds the store's lock: the change would wait 5 s.
    const std::filesystem::path lockPath = install.Dir() / "Saved/Online/achievements/dev_user.json.lock";
    const int held = ::open(lockPath.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    r = install.Run({"--headless", "--exec=online signin;online ach.progress explorer 4"},
                    UntilLogged(install, "[App] --exec: online ach.progress explorer 4 -> waiting for the online service"));
    ::close(held);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_GE(r.secondsAfterSignal, 0.0);
    EXPECT_LT(r.secondsAfterSignal, 4.5);
    const std::string log = install.ReadLog();
    // The change was waiting for the lock and gave up at the stop, not
    // after its whole wait.
    ExpectInOrder(log, {"Shutdown requested by signal", "could not lock", "request(s) abandoned at shutdown"});
    EXPECT_EQ(log.find("waited 5.0 s"), std::string::npos) << log;
}

TEST(EngineOnlineWorkerTest, ASeventeenthWaitingCommandIsRefusedAtOnce) {
    const HostileHttpServer backend = TricklingBackend(1000000);
    EngineInstall install;
    std::string exec = "online signin x";
    for (int i = 0; i < 20; ++i) {
        exec += ";online ach.unlock a" + std::to_string(i);
    }
    ProcessOptions options;
    options.timeoutMs = 45000;
    const ProcessResult r =
        install.Run({"--headless", "--frames=5", "--online-url=" + backend.Url(), "--exec=" + exec}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    // The probe holds the worker, so the queue fills; the last command is
    // refused whichever start-up call was still waiting.
    ExpectInOrder(log, {kWaiting, "[App] --exec: online ach.unlock a19 -> online service busy: 16 requests already waiting",
                        "request(s) abandoned at shutdown"});
}

}  // namespace
}  // namespace kavo::test
