// The engine's cloth and rope: created empty with a window (a game fills
// them through its context), stepped once per frame with the frame time,
// gravity and the weather's wind, and freed at shutdown.
#include "engine/app/engine.h"
#include "engine/app/world/weather_system.h"
#include "engine/physics/cloth/cloth_system.h"
#include "engine/physics/cloth/rope_system.h"

namespace kavo::app {

void Engine::StartClothAndRope() {
    if (m_headless) {
        return;
    }
    m_cloth = std::make_unique<physics::ClothSystem>();
    m_rope = std::make_unique<physics::RopeSystem>();
}

void Engine::UpdateClothAndRope() {
    glm::vec3 wind(0.0f);
    if (m_weather) {
        const WeatherState& weather = m_weather->current;
        wind = weather.windStrength * glm::vec3(weather.windDirX, weather.windDirY, weather.windDirZ);
    }
    const glm::vec3 gravity(0.0f, -9.81f, 0.0f);
    const auto dt = static_cast<float>(m_frameDt);
    if (m_cloth) {
        m_cloth->Update(dt, gravity, wind);
    }
    if (m_rope) {
        m_rope->Update(dt, gravity, wind);
    }
}

void Engine::StopClothAndRope() {
    m_rope.reset();
    m_cloth.reset();
}

}  // namespace kavo::app
