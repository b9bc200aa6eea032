// The engine's physics: start-up after the ECS world, the project's gravity
// and collision matrix, and teardown before the ECS world goes.
#include "engine/app/engine.h"
#include "engine/core/log.h"
#include "engine/physics/bodies/object_layers.h"
#include "engine/physics/physics_ecs_systems.h"
#include "engine/physics/physics_world.h"
#include "engine/scene/project_descriptor.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

void Engine::StartPhysics() {
    physics::PhysicsSettings settings;
    settings.gravity = glm::vec3(0.0f, -9.81f, 0.0f);
    settings.maxBodies = 10240;
    settings.maxBodyPairs = 10240;
    settings.maxContactConstraints = 10240;
    settings.fixedStep = 1.0f / 60.0f;
    settings.collisionSteps = 1;
    // The world stays even when it cannot start; its systems are then left out.
    m_physics = std::make_unique<physics::PhysicsWorld>(settings);
    if (m_physics->Init(settings)) {
        physics::physics_system::Register(*m_world, *m_physics);
        Log(LogLevel::Info, "Physics", "Physics system initialized and registered");
    } else {
        Log(LogLevel::Warning, "Physics", "Physics initialization failed — continuing without physics");
    }
}

void Engine::StopPhysics() {
    if (!m_physics) {
        return;
    }
    m_physics->Shutdown();  // logs "Physics world shut down" itself
    m_physics.reset();
    core::FlushLog();
}

void Engine::ApplyProjectPhysics(const scene::ProjectSettings& settings) {
    if (!m_physics || !m_physics->IsInitialized()) {
        return;
    }
    m_physics->SetGravity(settings.gravity);
    physics::ObjectLayerMatrixFilter* matrix = m_physics->GetObjectLayerMatrix();
    if (matrix == nullptr) {
        return;
    }
    // Only the upper triangle is read; the lower one mirrors it.
    for (physics::ObjectLayer i = 0; i < 8; ++i) {
        for (physics::ObjectLayer j = i; j < 8; ++j) {
            const bool collide = (settings.collisionMatrix[i] >> j & 1u) != 0;
            matrix->SetCollides(i, j, collide);
            matrix->SetCollides(j, i, collide);
        }
    }
}

}  // namespace kavo::app
