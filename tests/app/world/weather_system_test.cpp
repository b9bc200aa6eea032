#include "engine/app/world/weather_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kavo::app {
namespace {

// The hour wraps past midnight in one operation: a clock run at an extreme
// speed (a module or script may set any finite one) still ends its frame.
TEST(WeatherSystem, TheHourWrapsPastMidnightInOneStepWhateverTheSpeed) {
    WeatherSystem weather;
    weather.hour = 23.5f;
    weather.Update(3600.0f);  // one hour at the normal speed
    EXPECT_FLOAT_EQ(weather.hour, 0.5f);

    for (const float speed : {1.0e30f, std::numeric_limits<float>::max(), 86400.0f * 365.0f}) {
        weather.hour = 12.0f;
        weather.timeSpeed = speed;
        weather.Update(0.25f);
        EXPECT_GE(weather.hour, 0.0f) << speed;
        EXPECT_LT(weather.hour, 24.0f) << speed;
        EXPECT_EQ(weather.hour, std::fmod(12.0f + 0.25f / 3600.0f * speed, 24.0f)) << speed;
        EXPECT_TRUE(std::isfinite(weather.sunElevation) && std::isfinite(weather.sunAzimuth)) << speed;
    }
}

}  // namespace
}  // namespace kavo::app
