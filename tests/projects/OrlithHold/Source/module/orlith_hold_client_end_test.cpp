// A headless client with nothing left to do ends its run: a server that
// never answers, and a server whose key is not the pinned one, each end the
// process with exit code 1 after its line, in bounded time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/projects/OrlithHold/orlith_test_support.h"

namespace orlith {
namespace {

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// The game's client, run from the repository root where its data is.
kavo::test::ProcessResult RunClient(const kavo::test::EngineInstall& install, std::vector<std::string> args) {
    args.insert(args.begin(), {"--project=projects/OrlithHold/OrlithHold.kavoproj", "--headless"});
    return install.Run(args, {.workingDir = orlith::test::SourceRoot(), .timeoutMs = 55000});
}

void ExpectEndedWithCodeOne(const kavo::test::ProcessResult& r) {
    EXPECT_EQ(r.termSignal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Has(r.out, "[info] [App] Engine shutdown complete")) << r.out;
}

TEST(OrlithHoldClientEnd, AServerThatNeverAnswersEndsAHeadlessClientAsUnreachable) {
    kavo::test::EngineInstall install;
    const std::string address = "127.0.0.1:" + std::to_string(kavo::test::FreeUdpPort());
    // One second of silence per attempt keeps the five attempts short.
    const kavo::test::ProcessResult r = RunClient(install, {"--connect=" + address, "--net-timeout=1"});
    ExpectEndedWithCodeOne(r);
    EXPECT_TRUE(Has(r.out, "[warning] [Network] Server " + address + " unreachable: no answer in 1.0s\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "[warning] [Network] Reconnect attempt 5/5 failed: Timed out\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "[error] [Network] Giving up on " + address + " after 5 reconnect attempt(s)\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "[error] [App] Orlith Hold: Could not reach " + address +
                               "; nothing left to do without a front end, exiting\n"))
        << r.out;
    EXPECT_FALSE(Has(r.out, "Lost connection to server")) << r.out;
}

TEST(OrlithHoldClientEnd, AServerWithoutThePinnedKeyEndsAHeadlessClientWithoutReconnecting) {
    kavo::test::EngineInstall serverInstall;
    kavo::test::EngineInstall clientInstall;
    const std::string port = std::to_string(kavo::test::FreeUdpPort());
    const std::string address = "127.0.0.1:" + port;
    const std::string pin(64, 'a');

    kavo::test::ProcessResult server;
    // The server ends with the client's run (its frame limit stays the bound).
    std::thread serverThread([&] {
        server = serverInstall.Run({"--server", "--port=" + port, "--frames=600"},
                                   {.signalWhenFile = clientInstall.Dir() / "Saved" / "Logs" / "Engine.log",
                                    .signalWhenText = "Engine shutdown complete"});
    });
    // The client says hello every quarter second until the server is up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const kavo::test::ProcessResult client = RunClient(clientInstall, {"--connect=" + address, "--server-key=" + pin});
    serverThread.join();

    EXPECT_EQ(server.exitCode, 0) << server.err;
    ExpectEndedWithCodeOne(client);
    EXPECT_TRUE(Has(client.out, " does not match the pinned key " + pin + " - refusing to connect\n")) << client.out;
    EXPECT_TRUE(Has(client.out, "[error] [Network] Giving up on " + address +
                                    ": its server key is not the pinned one (no reconnect attempts)\n"))
        << client.out;
    EXPECT_TRUE(Has(client.out, "[error] [App] Orlith Hold: The server at " + address +
                                    " does not have the pinned key; nothing left to do without a front end, exiting\n"))
        << client.out;
    // Final at the first reply: no attempt and no time-out follow it.
    EXPECT_FALSE(Has(client.out, "Reconnect attempt")) << client.out;
    EXPECT_FALSE(Has(client.out, "unreachable")) << client.out;
    EXPECT_FALSE(Has(client.out, "Lost connection")) << client.out;
}

}  // namespace
}  // namespace orlith
