/*
 * Fills the renderer's sun fields from two sources: the weather's clock and colours, and the
 * world's directional light entities. Both write the same fields, so the weather step has to run
 * first for a light entity to override it.
 */
#include "engine/app/world/sun_from_weather.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "engine/app/world/weather_system.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/renderer.h"

namespace kavo::app {

void ApplyWeatherToSun(const WeatherSystem& weather, rhi::Renderer& renderer) {
    // The same 3.14159 as the time of day, so the sun sits where the clock says.
    const float e = weather.sunElevation * 3.14159f / 180.0f;
    const float a = weather.sunAzimuth * 3.14159f / 180.0f;
    if (!renderer.sunOverride) {
        renderer.sunDirection = glm::vec3(std::cos(e) * std::cos(a), std::sin(e), std::cos(e) * std::sin(a));
    }
    const WeatherState& w = weather.current;
    // Elevation 45 gives day 0.5 and night 0.5, so green is scaled by 0.75 and blue by 0.575.
    // Below the horizon day stays 0, which leaves green at 0.5 and blue at 0.2.
    const float day = std::max(0.0f, weather.sunElevation / 90.0f);
    const float night = 1.0f - day;
    renderer.sunColor = glm::vec3(w.sunR, w.sunG * (day + 0.5f * night), w.sunB * (0.95f * day + 0.2f * night));
    renderer.sunIntensity = w.sunIntensity * 3.0f;
    renderer.ambient = glm::vec4(0.4f * w.sunR, 0.45f * w.sunG, 0.6f * w.sunB, 0.15f);
    renderer.weatherValue = w.value8;
}

void WriteDirectionalLightsOverSun(core::World& world, rhi::Renderer& renderer) {
    // Reset first, or the flag of a light that has since gone would stick.
    renderer.sunCastsShadows = true;
    const auto writeSun = [&renderer](const glm::vec3& direction, const core::DirectionalLight& light) {
        renderer.sunDirection = direction;
        renderer.sunColor = light.color;
        renderer.sunIntensity = light.intensity;
        renderer.sunCastsShadows = light.castShadows;
    };
    world.ForEach<core::DirectionalLight, core::Exclude<Transform>>(
        [&](core::DirectionalLight& light) { writeSun(light.direction, light); });
    world.ForEach<Transform, core::DirectionalLight>(
        [&](Transform& t, core::DirectionalLight& light) { writeSun(t.rotation * light.direction, light); });
}

}  // namespace kavo::app
