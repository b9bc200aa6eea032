#include "engine/gameplay/pickup_visual_system.h"

#include <cmath>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::gameplay {

namespace {

// One clock for the whole process, so every pickup in every world bobs in
// phase; main thread only, like the fixed step that advances it.
float& PickupClock() {
    static float elapsed = 0.0f;
    return elapsed;
}

}  // namespace

float GetPickupElapsedTime() { return PickupClock(); }

core::SystemDescriptor MakePickupVisualSystem() {
    core::SystemDescriptor descriptor;
    descriptor.name = "PickupVisualSystem";
    descriptor.phase = 1;
    descriptor.order = 67;
    descriptor.tick = [](core::World& world, double dt) {
        const float step = static_cast<float>(dt);
        float& elapsed = PickupClock();
        elapsed += step;
        const float now = elapsed;
        world.ForEach<Transform, core::Pickup>([step, now](Transform& transform, core::Pickup& pickup) {
            if (pickup.collected) {
                return;
            }
            // A sine-shaped rate, so the height swings about where it started.
            transform.position.y += std::sin(now * pickup.bobSpeed) * pickup.bobHeight * step;
            const float half = pickup.spinSpeed * 3.14159f / 180.0f * step * 0.5f;
            const glm::quat spin(std::cos(half), 0.0f, std::sin(half), 0.0f);
            transform.rotation = spin * transform.rotation;
        });
    };
    return descriptor;
}

}  // namespace kavo::gameplay
