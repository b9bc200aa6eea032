#include "engine/core/log_throttle.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavo::core {
namespace {

// Which of a run of lines at the given times go out, and the held-back count
// each one that goes carries.
TEST(LogThrottleTest, PacesLinesAfterABurst) {
    struct Case {
        const char* name;
        std::uint32_t burst;
        std::vector<double> times;
        std::vector<int> verdicts;  // -1 held back, else the suppressed count handed out
    };
    const Case cases[] = {
        {"one a second", 1, {0.0, 0.5, 0.99, 1.0, 1.5, 3.0}, {0, -1, -1, 2, -1, 1}},
        {"a burst of three, then one a second", 3, {0.0, 0.0, 0.0, 0.0, 0.5, 1.0, 1.0, 2.0},
         {0, 0, 0, -1, -1, 2, -1, 1}},
        {"a quiet spell refills the burst", 2, {0.0, 0.0, 0.0, 10.0, 10.0, 10.0}, {0, 0, -1, 1, 0, -1}},
        {"a clock that steps back waits", 1, {5.0, 1.0, 5.5, 6.0}, {0, -1, -1, 2}},
    };
    for (const Case& c : cases) {
        LogThrottle throttle(1.0, c.burst);
        ASSERT_EQ(c.times.size(), c.verdicts.size()) << c.name;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            std::uint64_t suppressed = 99;
            const bool allowed = throttle.Allow(c.times[i], suppressed);
            EXPECT_EQ(allowed ? static_cast<int>(suppressed) : -1, c.verdicts[i]) << c.name << ", line " << i;
        }
    }
}

}  // namespace
}  // namespace kavo::core
