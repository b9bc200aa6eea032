#pragma once

namespace kavo::core {
class World;
}
namespace kavo::rhi {
class Renderer;
}

namespace kavo::app {

class WeatherSystem;

/// The time of day's sun: the direction from the weather's sun elevation and
/// azimuth unless the renderer's sun is pinned (the sun-override flag of the
/// r.sun commands); the sun colour, intensity, ambient and the weather's
/// value 8 whatever the flag.
void ApplyWeatherToSun(const WeatherSystem& weather, rhi::Renderer& renderer);

/// Directional light entities write the whole sun record (direction, colour,
/// intensity, shadow flag) over whatever was there, pinned or not; those
/// without a Transform first, then those with one; the last one wins.
void WriteDirectionalLightsOverSun(core::World& world, rhi::Renderer& renderer);

}  // namespace kavo::app
