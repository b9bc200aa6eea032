#include "engine/gameplay/projectile_system.h"

#include <algorithm>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::gameplay {

namespace {

// Below this speed a ballistic projectile keeps its last facing: the
// direction of a near-zero velocity is noise.
constexpr float kMinFacingSpeed = 0.1f;

// Turns a homing projectile toward its target. A target that is gone, a
// projectile at rest or one standing on its target has no direction to turn
// to, so it flies straight on; the weight is capped at 1 so a large turn rate
// points straight at the target instead of overshooting it.
void Steer(core::World& world, const Transform& transform, core::Projectile& projectile, float dt) {
    if (projectile.target.IsNull() || !world.IsAlive(projectile.target)) {
        return;
    }
    const Transform* target = world.GetComponent<Transform>(projectile.target);
    if (target == nullptr) {
        return;
    }
    const glm::vec3 toTarget = target->position - transform.position;
    const float distance = glm::length(toTarget);
    const float speed = glm::length(projectile.velocity);
    if (!(distance > 0.0f) || !(speed > 0.0f)) {
        return;
    }
    const float weight = std::min(projectile.homingRate * dt, 1.0f);
    const glm::vec3 blended = toTarget / distance * weight + projectile.velocity / speed * (1.0f - weight);
    const float blendedLength = glm::length(blended);
    // Target exactly behind at half weight: the blend cancels out.
    if (!(blendedLength > 0.0f)) {
        return;
    }
    projectile.velocity = blended / blendedLength * speed;
}

}  // namespace

core::SystemDescriptor MakeProjectileSystem() {
    core::SystemDescriptor descriptor;
    descriptor.name = "ProjectileSystem";
    descriptor.phase = 1;
    descriptor.order = 55;
    descriptor.tick = [](core::World& world, double step) {
        const float dt = static_cast<float>(step);
        // Destroying moves rows, so the pass only collects.
        std::vector<EntityID> expired;
        world.ForEach<Transform, core::Projectile>([&](EntityID id, Transform& transform,
                                                      core::Projectile& projectile) {
            if (!projectile.active) {
                expired.push_back(id);
                return;
            }
            projectile.age += dt;
            if (projectile.age >= projectile.lifetime || projectile.distanceTravelled >= projectile.maxDistance) {
                projectile.active = false;
                expired.push_back(id);
                return;
            }
            if (projectile.kind == 1) {
                projectile.active = false;
                expired.push_back(id);
                return;
            }
            if (projectile.kind == 0) {
                projectile.velocity.y += projectile.gravity * dt;
                if (projectile.drag > 0.0f) {
                    projectile.velocity *= 1.0f - projectile.drag * dt;
                }
                const glm::vec3 move = projectile.velocity * dt;
                transform.position += move;
                projectile.distanceTravelled += glm::length(move);
                const float speed = glm::length(projectile.velocity);
                if (speed > kMinFacingSpeed) {
                    transform.rotation = glm::quatLookAtLH(projectile.velocity / speed, glm::vec3(0.0f, 1.0f, 0.0f));
                }
            } else if (projectile.kind == 2) {
                Steer(world, transform, projectile, dt);
                const glm::vec3 move = projectile.velocity * dt;
                transform.position += move;
                projectile.distanceTravelled += glm::length(move);
            }
        });
        for (const EntityID id : expired) {
            if (world.IsAlive(id)) {
                world.DestroyEntity(id);
            }
        }
    };
    return descriptor;
}

}  // namespace kavo::gameplay
