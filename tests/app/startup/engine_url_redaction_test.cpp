// Credentials given in URLs on the command line, as an option or inside a
// start-up command, stay out of the engine's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/engine_process.h"

namespace kavo::test {
namespace {

TEST(EngineUrlRedactionTest, OnlineUrlCredentialsStayOutOfTheLog) {
    const std::string port = std::to_string(FreeTcpPort());  // nobody answers there
    struct Case {
        std::string arg;
        std::vector<std::string> lines;  // each must be in the log
    };
    const Case cases[] = {
        // User information makes the URL unusable; it is still not shown.
        {"--online-url=http://user:pass@127.0.0.1:" + port + "/base?key=k",
         {"HttpOnlineProvider: invalid --online-url 'http://127.0.0.1:" + port + "/base'",
          "Online server 'http://127.0.0.1:" + port + "/base' unreachable at startup"}},
        {"--online-url=http://127.0.0.1:" + port + "/base?key=k#pass",
         {"Online server 'http://127.0.0.1:" + port + "/base' unreachable at startup"}},
        // The echo of a start-up command shows its URL without the secrets.
        {"--exec=crash.drain http://user:pass@127.0.0.1:" + port + "/up?key=k",
         {"--exec: crash.drain http://127.0.0.1:" + port + "/up -> "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        EngineInstall install;
        const ProcessResult r = install.Run({"--headless", "--frames=1", c.arg});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string log = install.ReadLog();
        for (const std::string& line : c.lines) {
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }
        for (const char* secret : {"pass", "key=k"}) {
            EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
            EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
        }
    }
}

}  // namespace
}  // namespace kavo::test
