/*
 * Ages each Interactable's state once per step; it only clears the trigger and shortens the
 * cooldown, so raising either is left to other code.
 */
#include "engine/gameplay/interaction_system.h"

#include "engine/core/components/gameplay_components.h"
#include "engine/core/ecs/world.h"

namespace kavo::gameplay {

core::SystemDescriptor MakeInteractionSystem() {
    core::SystemDescriptor descriptor;
    descriptor.name = "InteractionSystem";
    descriptor.phase = 1;
    descriptor.order = 65;
    descriptor.tick = [](core::World& world, double dt) {
        const float step = static_cast<float>(dt);
        world.ForEach<core::Interactable>([step](core::Interactable& interactable) {
            if (interactable.cooldownRemaining > 0.0f) {
                interactable.cooldownRemaining -= step;
                // With 0.01 s left and a 0.02 s step the result is -0.01, stored as 0, so the
                // cooldown never stays negative.
                if (interactable.cooldownRemaining < 0.0f) {
                    interactable.cooldownRemaining = 0.0f;
                }
            }
            // Whoever performed an interaction had this whole step to see it.
            interactable.triggered = false;
        });
    };
    return descriptor;
}

}  // namespace kavo::gameplay
