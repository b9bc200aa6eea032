/*
 * Steps each door's stored angle toward a target picked from isOpen, then rebuilds the rotation
 * from that angle. The angle is the real state: flipping isOpen in mid-swing turns the door back
 * from where it is, and a moving door overwrites whatever rotation the transform held.
 */
#include "engine/gameplay/door_system.h"

#include <cmath>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::gameplay {

namespace {

// Within this many degrees of its target a door counts as arrived: it is
// neither snapped nor rewritten, so anything else may own its rotation then.
constexpr float kDeadBandDegrees = 0.1f;

}  // namespace

core::SystemDescriptor MakeDoorSystem() {
    core::SystemDescriptor descriptor;
    descriptor.name = "DoorSystem";
    descriptor.phase = 1;
    descriptor.order = 66;
    descriptor.tick = [](core::World& world, double dt) {
        const float step = static_cast<float>(dt);
        world.ForEach<Transform, core::Door>([step](Transform& transform, core::Door& door) {
            const float target = door.isOpen ? door.openAngle : 0.0f;
            const float remaining = target - door.currentAngle;
            if (std::fabs(remaining) <= kDeadBandDegrees) {
                return;
            }
            const float swing = door.openSpeed * step;
            // Lands exactly on the target instead of passing it: with 1 degree left and a swing of
            // 1.5, the angle becomes the target.
            if (std::fabs(remaining) < swing) {
                door.currentAngle = target;
            } else {
                door.currentAngle += remaining > 0.0f ? swing : -swing;
            }
            // A quaternion holds half the angle, so 90 degrees gives cos and sin of about 0.707.
            // The hinge axis is not normalized here and must have length 1.
            const float half = door.currentAngle * 3.14159f / 180.0f * 0.5f;
            const float s = std::sin(half);
            transform.rotation = glm::quat(std::cos(half), door.hingeAxis.x * s, door.hingeAxis.y * s,
                                           door.hingeAxis.z * s);
        });
    };
    return descriptor;
}

}  // namespace kavo::gameplay
