// The engine's destruction steps: the fracture and shatter managers with their
// systems, made right after physics whether or not it started, and their
// teardown after the ECS world whose systems hold them.
#include "engine/app/engine.h"
#include "engine/core/ecs/world.h"
#include "engine/gameplay/shatter_destructible_manager.h"
#include "engine/gameplay/shatter_destruction_system.h"
#include "engine/physics/fracture/fracture_manager.h"
#include "engine/physics/fracture/fracture_system.h"
#include "engine/physics/physics_world.h"

namespace kavo::app {

void Engine::StartDestruction() {
    m_fracture = std::make_unique<physics::FractureManager>();
    m_fracture->SetSeed(1337);
    physics::fracture_system::Register(*m_world, *m_fracture);
    // Without a started physics world the manager makes no bodies.
    m_shatter = std::make_unique<gameplay::ShatterDestructibleManager>();
    m_shatter->Init(*m_world, *m_physics);
    gameplay::shatter_destruction_system::Register(*m_world, *m_shatter);
}

void Engine::StopDestruction() {
    // The bodies went with the physics world; the entities with the ECS world.
    m_fractureDebris.clear();
    m_shatter.reset();
    m_fracture.reset();
}

}  // namespace kavo::app
