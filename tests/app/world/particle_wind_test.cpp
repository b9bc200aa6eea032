/*
 * Checks that FollowWeatherWind gives the first force the weather's wind direction and half its
 * strength, leaves later forces alone, and accepts a missing weather system, an empty list or no
 * list.
 */
#include "engine/app/world/particle_wind.h"

#include <gtest/gtest.h>

#include "engine/app/world/weather_system.h"
#include "engine/rhi/particles/particle_force_manager.h"

namespace kavo::app {
namespace {

// The engine's two forces: wind along +x at 2, then turbulence.
rhi::ParticleForceManager EngineForces() {
    rhi::ParticleForceManager forces;
    // Kind and direction keep their defaults; the test's first checks rely on that direction being
    // +x.
    rhi::ParticleForce wind;
    wind.strength = 2.0f;
    forces.AddForce(wind);
    rhi::ParticleForce turbulence;
    turbulence.kind = rhi::ParticleForceKind::Turbulence;
    turbulence.strength = 0.5f;
    forces.AddForce(turbulence);
    return forces;
}

TEST(ParticleWindTest, FirstForceFollowsTheWeatherWindOnlyWithAWeatherSystem) {
    rhi::ParticleForceManager forces = EngineForces();
    FollowWeatherWind(nullptr, &forces);
    EXPECT_EQ(forces.forces[0].direction, glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(forces.forces[0].strength, 2.0f);

    WeatherSystem weather;
    weather.current.windStrength = 7.0f;
    weather.current.windDirX = 0.0f;
    weather.current.windDirY = 0.5f;
    weather.current.windDirZ = -1.0f;
    FollowWeatherWind(&weather, &forces);
    // The direction arrives as given, vertical part included and not normalized: its length is
    // about 1.12.
    EXPECT_EQ(forces.forces[0].direction, glm::vec3(0.0f, 0.5f, -1.0f));
    // Half of the weather's 7.
    EXPECT_EQ(forces.forces[0].strength, 3.5f);
    EXPECT_EQ(forces.forces[1].strength, 0.5f);  // only the first force
    EXPECT_EQ(forces.forces[1].direction, glm::vec3(1.0f, 0.0f, 0.0f));

    rhi::ParticleForceManager none;
    FollowWeatherWind(&weather, &none);  // an empty list stays empty
    EXPECT_EQ(none.GetForceCount(), 0u);
    // Passes by returning without a crash.
    FollowWeatherWind(&weather, nullptr);
}

}  // namespace
}  // namespace kavo::app
