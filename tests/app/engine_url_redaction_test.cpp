// Credentials given in URLs on the command line stay out of the engine's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/engine_process.h"

namespace kavo::test {
namespace {

TEST(EngineUrlRedactionTest, OnlineUrlCredentialsStayOutOfTheLog) {
    const std::string port = std::to_string(FreeTcpPort());  // nobody answers there
    struct Case {
        std::string url;
        std::vector<std::string> lines;  // each must be in the log
    };
    const Case cases[] = {
        // User information makes the URL unusable; it is still not shown.
        {"http://user:pass@127.0.0.1:" + port + "/base?key=k",
         {"HttpOnlineProvider: invalid --online-url 'http://127.0.0.1:" + port + "/base'",
          "Online server 'http://127.0.0.1:" + port + "/base' unreachable at startup"}},
        {"http://127.0.0.1:" + port + "/base?key=k#pass",
         {"Online server 'http://127.0.0.1:" + port + "/base' unreachable at startup"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EngineInstall install;
        const ProcessResult r = install.Run({"--headless", "--frames=1", "--online-url=" + c.url});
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
