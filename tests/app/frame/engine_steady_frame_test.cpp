// --frame-dt: every frame advances the same time, or the option is refused
// with one warning and frames follow the clock.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/engine_process.h"

namespace kavo::test {
namespace {

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// Four frames of 0.25 s make one second, and the 60 ticks expected from them put the fixed step at
// 1/60 s: 15 steps in each frame. 0.25 is also the largest value the option takes, so this run
// covers the inclusive end of the range.
TEST(EngineSteadyFrameTest, AQuarterSecondFrameRunsFifteenFixedSteps) {
    EngineInstall install;
    const ProcessResult r = install.Run({"--headless", "--frames=4", "--frame-dt=0.25"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    EXPECT_TRUE(Has(log, "[info] [App] --frame-dt=0.25: every frame advances 0.2500s\n")) << log;
    EXPECT_TRUE(Has(log, "Total ticks: 60  Total frames: 4\n")) << log;
}

TEST(EngineSteadyFrameTest, ValuesOutsideAQuarterSecondAreRefused) {
    // Covers text that is no number, both ends of the range, non-finite values, a trailing unit
    // and an empty value. A refused option does not fail the run, hence exit code 0.
    for (const char* value : {"abc", "0", "-0.1", "0.26", "nan", "inf", "0.1s", ""}) {
        SCOPED_TRACE(value);
        EngineInstall install;
        const ProcessResult r = install.Run({"--headless", "--frames=2", std::string("--frame-dt=") + value});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string log = install.ReadLog();
        EXPECT_TRUE(Has(log, std::string("[warning] [App] --frame-dt=") + value +
                                  " is not a number of seconds in (0, 0.25]; ignored\n"))
            << log;
        EXPECT_FALSE(Has(log, "every frame advances"));
    }
}

}  // namespace
}  // namespace kavo::test
