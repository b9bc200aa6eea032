// The engine's gameplay systems step: the six component systems in their
// order, then the visual-script runtime and its tick system.
#include "engine/app/engine.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/editor/visual_script_runtime.h"
#include "engine/editor/visual_script_system.h"
#include "engine/gameplay/door_system.h"
#include "engine/gameplay/interaction_system.h"
#include "engine/gameplay/knockback_system.h"
#include "engine/gameplay/pickup_visual_system.h"
#include "engine/gameplay/projectile_system.h"
#include "engine/gameplay/status_effect_system.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

// Needs the ECS world to exist, since m_world is used without a check. Meant to run once per
// start-up: a second call would hand all seven systems to AddSystem again and destroy the first
// script runtime when the pointer is reassigned.
void Engine::StartGameplaySystems() {
    m_world->AddSystem(gameplay::MakeProjectileSystem());
    m_world->AddSystem(gameplay::MakeInteractionSystem());
    m_world->AddSystem(gameplay::MakeDoorSystem());
    m_world->AddSystem(gameplay::MakePickupVisualSystem());
    m_world->AddSystem(gameplay::MakeStatusEffectSystem());
    m_world->AddSystem(gameplay::MakeKnockbackSystem());
    Log(LogLevel::Info, "App", "Extended gameplay systems registered (projectile, interaction, door, pickup, status, knockback)");

    // Made before its system because MakeSystem takes the runtime by reference. The engine keeps
    // ownership through m_visualScripts; the world is given only the system.
    m_visualScripts = std::make_unique<editor::VisualScriptRuntime>();
    m_world->AddSystem(editor::visual_script_system::MakeSystem(*m_visualScripts));
    Log(LogLevel::Info, "App", "Visual script system registered");
}

}  // namespace kavo::app
