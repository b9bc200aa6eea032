/*
 * Runs a detonation on one destructible as a chain: damage, detachment, body creation, then
 * impulses. The later steps work on nodes the earlier ones broke, so their order matters. The
 * physics world used for the impulses comes from the destructible's body set, not from the pointer
 * Init stored.
 */
#include "engine/gameplay/shatter_destructible_manager.h"

#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/physics_world.h"

namespace kavo::gameplay {

void ShatterDestructibleManager::Init(core::World& world, physics::PhysicsWorld& physics) {
    m_world = &world;
    m_physics = &physics;
}

std::uint32_t ShatterDestructibleManager::Detonate(std::uint32_t index, const glm::vec3& position, float radius,
                                                   float damage) {
    if (index >= m_destructibles.size()) {
        return 0;
    }
    ShatterDestructible& destructible = *m_destructibles[index];
    // Only these ids count in the result: a blast that breaks 2 nodes and leaves 3 more loose
    // returns 2.
    const std::vector<std::uint32_t> broken = destructible.ApplyDamage(ShatterBlast{position, damage, radius});
    // Its list is not needed: what matters is that the loose nodes are now broken.
    (void)destructible.FindDetachedNodes();
    ShatterBodySet& bodies = destructible.GetBodies();
    (void)bodies.CreateBodies();

    ShatterImpulseParams params;
    params.mode = 1;
    params.centre = position;
    params.direction = glm::vec3(0.0f, 1.0f, 0.0f);
    params.strength = damage * 0.5f;
    // The push reaches twice as far as the damage, so pieces that came loose outside the blast can
    // still move: radius 3 gives a falloff distance of 6.
    params.radius = 2.0f * radius;
    params.seed = 0xDEADBEEFull;
    const std::vector<ShatterImpulse> impulses = destructible.ComputeImpulses(params);
    physics::PhysicsWorld* physics = bodies.GetPhysics();
    if (bodies.HasReferences()) {
        for (const ShatterImpulse& impulse : impulses) {
            const physics::BodyID id = bodies.GetBody(impulse.nodeId);
            if (id != physics::kInvalidBodyId && physics->IsInitialized()) {
                physics->GetBodyInterface()->AddImpulse(id, impulse.impulse);
            }
        }
    }
    return static_cast<std::uint32_t>(broken.size());
}

}  // namespace kavo::gameplay
