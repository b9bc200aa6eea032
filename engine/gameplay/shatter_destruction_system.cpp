/*
 * Carries the motion of physics bodies over to entities, matching node, body and entity by one
 * shared piece id. Register adds a system whose callback runs Tick, which takes its world from the
 * manager and not from the callback's argument. Data flows one way, from body to Transform, and a
 * piece that lacks a link in that chain is passed over.
 */
#include "engine/gameplay/shatter_destruction_system.h"

#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/gameplay/shatter_destructible_manager.h"
#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/physics_world.h"

namespace kavo::gameplay::shatter_destruction_system {

void Register(core::World& world, ShatterDestructibleManager& shatter) {
    world.AddSystem(core::SystemDescriptor{"ShatterDestructionTick", 2, 85,
                                           [&shatter](core::World&, double) { Tick(shatter); }});
}

void Tick(ShatterDestructibleManager& shatter) {
    core::World* world = shatter.GetWorld();
    physics::PhysicsWorld* physics = shatter.GetPhysics();
    if (world == nullptr || physics == nullptr || !physics->IsInitialized()) {
        return;
    }
    physics::BodyInterface& bodies = *physics->GetBodyInterface();
    for (const auto& destructible : shatter.GetDestructibles()) {
        const auto& entities = destructible->GetPieceEntities();
        for (const std::uint32_t id : destructible->GetPieceIds()) {
            const ShatterNode* node = destructible->FindNode(id);
            const physics::BodyID body = destructible->GetBodies().GetBody(id);
            // Until its node has broken and has a body, a piece's entity keeps the transform it
            // already had.
            if (node == nullptr || !node->broken || body == physics::kInvalidBodyId) {
                continue;
            }
            const auto entity = entities.find(id);
            if (entity == entities.end() || !world->IsAlive(entity->second)) {
                continue;
            }
            // The pose is written straight into the component, so an entity without a Transform is
            // left alone.
            if (Transform* transform = world->GetComponent<Transform>(entity->second)) {
                bodies.GetPositionAndRotation(body, transform->position, transform->rotation);
            }
        }
    }
}

}  // namespace kavo::gameplay::shatter_destruction_system
