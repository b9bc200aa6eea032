// The engine's VFX steps: the manager and its ECS bridge at start-up (not
// headless), the instances' fixed step, and the manager's teardown with the
// world.
#include <memory>

#include "engine/app/engine.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/rhi/particles/vfx/vfx_component_system.h"
#include "engine/rhi/particles/vfx/vfx_manager.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

void Engine::StartVFX() {
    if (m_headless) {
        Log(LogLevel::Info, "App", "Headless: particle, VFX, decal, cloth and rope systems skipped");
        return;
    }
    m_vfx = std::make_unique<rhi::VFXManager>();
    rhi::vfx_component_system::Register(*m_world, *m_vfx);
    Log(LogLevel::Info, "App", "VFX manager initialised + ECS bridge registered");
}

void Engine::UpdateVFXInstances() {
    if (m_vfx) {
        m_vfx->UpdateInstances(static_cast<float>(m_fixedDt));
    }
}

void Engine::StopVFX() {
    m_vfx.reset();
}

}  // namespace kavo::app
