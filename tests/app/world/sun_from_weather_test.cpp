// The main loop's sun steps against the sun commands: the time of day sets
// the direction only while the sun is not pinned, its colour and intensity
// always; directional lights overwrite the whole record, pinned or not.

#include "engine/app/world/sun_from_weather.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/app/world/weather_system.h"
#include "engine/core/components/render_components.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/renderer.h"

namespace kavo::app {
namespace {

glm::vec3 TimeOfDayDirection(float elevationDeg, float azimuthDeg) {
    const float e = elevationDeg * 3.14159f / 180.0f;
    const float a = azimuthDeg * 3.14159f / 180.0f;
    return {std::cos(e) * std::cos(a), std::sin(e), std::cos(e) * std::sin(a)};
}

TEST(SunFromWeatherTest, PinnedSunKeepsItsDirectionUntilResetAndLightsStillWin) {
    rhi::Renderer renderer;  // its commands need no device
    renderer.RegisterSettingsCommands();
    core::ConsoleSystem& console = core::ConsoleSystem::Get();

    WeatherSystem weather;
    weather.sunElevation = 30.0f;
    weather.sunAzimuth = 60.0f;
    weather.current.sunR = 1.0f;
    weather.current.sunG = 0.8f;
    weather.current.sunB = 0.6f;
    weather.current.sunIntensity = 2.0f;

    ApplyWeatherToSun(weather, renderer);
    EXPECT_EQ(renderer.sunDirection, TimeOfDayDirection(30.0f, 60.0f));

    ASSERT_EQ(console.Execute("r.sun.elevation 10"), "r.sun.elevation = 10.000000");
    const glm::vec3 pinned = renderer.sunDirection;
    for (int frame = 0; frame < 3; ++frame) {
        weather.sunElevation = 40.0f + static_cast<float>(frame);
        weather.sunAzimuth = 100.0f;
        ApplyWeatherToSun(weather, renderer);
        EXPECT_EQ(renderer.sunDirection, pinned) << frame;
    }
    // Colour and intensity keep following the weather (day factor 42 / 90).
    const float day = 42.0f / 90.0f;
    const float night = 1.0f - day;
    EXPECT_EQ(renderer.sunColor, glm::vec3(1.0f, 0.8f * (day + 0.5f * night), 0.6f * (0.95f * day + 0.2f * night)));
    EXPECT_EQ(renderer.sunIntensity, 6.0f);

    // A directional light entity writes the whole record over the pinned sun.
    core::World world;
    const auto sun = world.CreateEntity();
    world.AddComponent(sun, core::DirectionalLight{{0.0f, -1.0f, 0.5f}, {0.9f, 0.7f, 0.5f}, 4.0f, false});
    WriteDirectionalLightsOverSun(world, renderer);
    EXPECT_EQ(renderer.sunDirection, glm::vec3(0.0f, -1.0f, 0.5f));
    EXPECT_EQ(renderer.sunColor, glm::vec3(0.9f, 0.7f, 0.5f));
    EXPECT_EQ(renderer.sunIntensity, 4.0f);
    EXPECT_FALSE(renderer.sunCastsShadows);
    EXPECT_TRUE(renderer.sunOverride);

    // Reset keeps the direction; the next frame's time of day takes it over.
    renderer.sunDirection = pinned;
    ASSERT_EQ(console.Execute("r.sun.reset"), "r.sun.reset = ok (TimeOfDay back in control)");
    EXPECT_EQ(renderer.sunDirection, pinned);
    ApplyWeatherToSun(weather, renderer);
    EXPECT_EQ(renderer.sunDirection, TimeOfDayDirection(42.0f, 100.0f));

    // r.sun.spin 0 pins as well, without turning anything.
    ASSERT_EQ(console.Execute("r.sun.spin 0"), "r.sun.spin = 0.000000");
    weather.sunElevation = 5.0f;
    ApplyWeatherToSun(weather, renderer);
    EXPECT_EQ(renderer.sunDirection, TimeOfDayDirection(42.0f, 100.0f));
}

}  // namespace
}  // namespace kavo::app
