/*
 * Copies the weather's current wind into the force in slot 0, overwriting its direction and
 * strength and leaving later forces untouched.
 */
#include "engine/app/world/particle_wind.h"

#include "engine/app/world/weather_system.h"
#include "engine/rhi/particles/particle_force_manager.h"

namespace kavo::app {

void FollowWeatherWind(const WeatherSystem* weather, rhi::ParticleForceManager* forces) {
    if (weather == nullptr || forces == nullptr || forces->forces.empty()) {
        return;
    }
    const WeatherState& wind = weather->current;
    rhi::ParticleForce& first = forces->forces[0];
    first.direction = glm::vec3(wind.windDirX, wind.windDirY, wind.windDirZ);
    // The default weather's wind strength of 2.0 becomes a force of 1.0.
    first.strength = wind.windStrength * 0.5f;
}

}  // namespace kavo::app
