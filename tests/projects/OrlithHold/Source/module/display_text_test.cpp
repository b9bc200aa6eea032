/*
 * Checks clock text and colour conversion at ordinary and out-of-range inputs.
 */
#include "projects/OrlithHold/Source/module/display_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orlith {
namespace {

TEST(DisplayText, ClockRoundsUpToWholeSeconds) {
    const struct {
        float seconds;
        // 59.5 rounds up to 60 and carries into the minute; 1e12 is capped at 1e9 seconds,
        // 16666666 * 60 + 40.
        const char* text;
    } cases[] = {{0.0f, "0:00"}, {0.01f, "0:01"}, {59.5f, "1:00"}, {125.0f, "2:05"}, {360.0f, "6:00"},
                 {-3.0f, "0:00"}, {std::nanf(""), "0:00"}, {std::numeric_limits<float>::infinity(), "0:00"},
                 {-std::numeric_limits<float>::infinity(), "0:00"}, {1.0e12f, "16666666:40"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FormatClock(c.seconds), c.text) << c.seconds;
    }
}

TEST(DisplayText, SrgbColoursBecomeLinearAfterClamping) {
    const glm::vec3 linear = SrgbToLinear({0.5f, 2.0f, -1.0f});
    EXPECT_NEAR(linear.x, std::pow(0.5f, 2.2f), 1e-6f);
    // Clamped to 1 before the 2.2 power, so exact; likewise -1 becomes 0.
    EXPECT_EQ(linear.y, 1.0f);
    EXPECT_EQ(linear.z, 0.0f);
}

}  // namespace
}  // namespace orlith
