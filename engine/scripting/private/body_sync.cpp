/*
 * Pushes a Transform that has already changed into the matching physics body, or leaves quietly
 * when physics is not running or the entity has no body to move.
 */
#include "engine/scripting/private/body_sync.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/components/physics_components.h"
#include "engine/core/ecs/world.h"
#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/physics_world.h"
#include "engine/scripting/private/lua_module_state.h"

namespace kavo::scripting {

void SyncBodyToTransform(EntityID id, const Transform& transform, bool fromPosition) {
    physics::PhysicsWorld* physics = Module().physics;
    if (physics == nullptr || !physics->IsInitialized()) {
        return;
    }
    const core::RigidBody* body = Module().world->GetComponent<core::RigidBody>(id);
    // A bodyId of -1 means there is no body to move; motionType 1 is the kinematic case.
    if (body == nullptr || body->bodyId == -1 || body->motionType == 1) {
        return;
    }
    physics::BodyInterface* bodies = physics->GetBodyInterface();
    if (bodies == nullptr) {
        return;
    }
    const auto bodyId = static_cast<physics::BodyID>(body->bodyId);
    const float length = glm::length(transform.rotation);
    // Scaled to unit length: (0, 0, 0, 2) becomes (0, 0, 0, 1). A zero quaternion would divide by
    // zero and give NaN, so it becomes the identity.
    const glm::quat rotation = length > 0.0f ? transform.rotation / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    bodies->SetPositionAndRotation(bodyId, transform.position, rotation, physics::EActivation::Activate);
    if (fromPosition && body->motionType == 2) {
        bodies->SetLinearVelocity(bodyId, glm::vec3(0.0f));
    }
}

}  // namespace kavo::scripting
