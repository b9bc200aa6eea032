// The engine's CPU particle and decal steps: the decal and force managers
// (not headless), the particle manager with its ECS system and the two global
// forces, the wind that drives the first force every frame, the decals'
// update every frame and their hand-over to the renderer.
#include <memory>

#include "engine/app/engine.h"
#include "engine/app/world/particle_wind.h"
#include "engine/core/log.h"
#include "engine/rhi/particles/decals/decal_manager.h"
#include "engine/rhi/particles/particle_force_manager.h"
#include "engine/rhi/particles/particle_manager.h"
#include "engine/rhi/particles/particle_system.h"
#include "engine/rhi/renderer.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

void Engine::StartDecalsAndForces() {
    if (m_headless) {
        return;
    }
    m_decals = std::make_unique<rhi::DecalManager>();
    m_particleForces = std::make_unique<rhi::ParticleForceManager>();
}

void Engine::StartParticles() {
    if (m_headless) {
        return;  // StartVFX logs the one headless line for these systems
    }
    m_particles = std::make_unique<rhi::ParticleManager>();
    rhi::particle_system::Register(*m_world, *m_particles, m_particleForces.get());

    rhi::ParticleForce wind;  // follows the weather's wind from the first frame on
    wind.kind = rhi::ParticleForceKind::Directional;
    wind.strength = 2.0f;
    wind.direction = glm::vec3(1.0f, 0.0f, 0.0f);
    (void)m_particleForces->AddForce(wind);

    rhi::ParticleForce turbulence;
    turbulence.kind = rhi::ParticleForceKind::Turbulence;
    turbulence.strength = 0.5f;
    turbulence.frequency = 2.0f;
    turbulence.octaves = 2;
    (void)m_particleForces->AddForce(turbulence);

    Log(LogLevel::Info, "App", "Particle system registered with force manager ({} global forces)",
        m_particleForces->GetForceCount());
}

void Engine::FollowWindWithFirstForce() {
    FollowWeatherWind(m_weather.get(), m_particleForces.get());
}

void Engine::UpdateDecals() {
    if (m_decals) {
        m_decals->Update(static_cast<float>(m_frameDt));
    }
}

void Engine::HandDecalsToRenderer() {
    if (m_renderer && m_decals) {
        m_renderer->decalDrawList = &m_decals->drawList;
    }
}

}  // namespace kavo::app
