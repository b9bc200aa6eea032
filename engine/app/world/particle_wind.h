#pragma once

namespace kavo::rhi {
class ParticleForceManager;
}

namespace kavo::app {

class WeatherSystem;

/// Makes the first global particle force follow the weather's current wind:
/// its direction becomes the wind direction and its strength half the wind
/// strength. Nothing without a weather system, a force manager or a force.
void FollowWeatherWind(const WeatherSystem* weather, rhi::ParticleForceManager* forces);

}  // namespace kavo::app
