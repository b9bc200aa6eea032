/*
 * Moves pushed entities, brakes them along their direction of travel and ends the effect once both
 * push and stun are over. The pass only collects the finished ids; removal waits until ForEach has
 * returned, so no component is taken away while the rows are being walked.
 */
#include "engine/gameplay/knockback_system.h"

#include <algorithm>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::gameplay {

namespace {

// At or below this speed a push is over.
constexpr float kRestSpeed = 0.1f;

}  // namespace

core::SystemDescriptor MakeKnockbackSystem() {
    core::SystemDescriptor descriptor;
    descriptor.name = "KnockbackSystem";
    descriptor.phase = 1;
    descriptor.order = 71;
    descriptor.tick = [](core::World& world, double step) {
        const float dt = static_cast<float>(step);
        std::vector<EntityID> finished;
        world.ForEach<Transform, core::Knockback>([&](EntityID id, Transform& transform,
                                                     core::Knockback& knockback) {
            // The slide uses the speed the step started with.
            transform.position += knockback.velocity * dt;
            const float speed = glm::length(knockback.velocity);
            if (speed > kRestSpeed) {
                // Capped at the current speed so braking cannot reverse the push: at speed 0.5 a
                // loss of 1 becomes 0.5 and the velocity ends at zero. The division below is sound
                // because speed is above kRestSpeed here.
                const float loss = std::min(speed, knockback.deceleration * dt);
                knockback.velocity -= knockback.velocity / speed * loss;
            } else {
                knockback.velocity = glm::vec3(0.0f);
            }
            if (knockback.stunned) {
                knockback.stunElapsed += dt;
                if (knockback.stunElapsed >= knockback.stunDuration) {
                    knockback.stunned = false;
                }
            }
            // This speed was measured before braking, so a push braked to zero in this step is
            // collected in the next one at the earliest.
            if (speed <= kRestSpeed && !knockback.stunned) {
                finished.push_back(id);
            }
        });
        for (const EntityID id : finished) {
            if (world.IsAlive(id) && world.HasComponent<core::Knockback>(id)) {
                world.RemoveComponent<core::Knockback>(id);
            }
        }
    };
    return descriptor;
}

}  // namespace kavo::gameplay
