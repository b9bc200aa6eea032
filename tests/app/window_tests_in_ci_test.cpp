// The suite cannot go green in CI without its window tests: with CI=true and
// no way to start Xvfb they fail; a developer without a display sees a skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/common/engine_process.h"

namespace kavo::test {
namespace {

TEST(WindowTestsInCiTest, MissingXvfbFailsInCiAndSkipsOtherwise) {
    const std::filesystem::path coreTests = EngineExecutable().parent_path() / "core_tests";
    struct Case {
        const char* ci;
        bool fails;
    };
    for (const Case c : {Case{"CI=true", true}, Case{"CI=false", false}}) {
        SCOPED_TRACE(c.ci);
        const ProcessResult r = RunProcess(coreTests, {"--gtest_filter=PlatformWindowTest.*"},
                                           {.timeoutMs = 60000, .extraEnv = {c.ci, "DISPLAY=", "PATH=/nonexistent"}});
        if (c.fails) {
            EXPECT_NE(r.exitCode, 0) << r.out;
            EXPECT_NE(r.out.find("no X display could be started (required when CI=true)"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_NE(r.out.find("[  SKIPPED ]"), std::string::npos) << r.out;
        }
    }
}

}  // namespace
}  // namespace kavo::test
