// The destruction test commands, bound to the engine's world and managers.
#include "engine/app/commands/destruction_test_commands.h"
#include "engine/app/engine.h"
#include "engine/core/console/console_system.h"
#include "engine/physics/physics_settings.h"
#include "engine/physics/physics_world.h"

namespace kavo::app {

void Engine::RegisterDestructionCommands() {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    console.RegisterCommand("r.fracture.test", kFractureTestHelp, [this](const core::ConsoleArgs& args) {
        // Every fragment asks for a body: the physics world's limit bounds the count.
        const std::uint32_t maxBodies =
            m_physics ? m_physics->GetSettings().maxBodies : physics::PhysicsSettings{}.maxBodies;
        return RunFractureTest(args, m_world.get(), m_fracture.get(), m_fractureDebris, maxBodies);
    });
    console.RegisterCommand("r.shatter.test", kShatterTestHelp, [this](const core::ConsoleArgs& args) {
        return RunShatterTest(args, m_world.get(), m_shatter.get());
    });
}

}  // namespace kavo::app
