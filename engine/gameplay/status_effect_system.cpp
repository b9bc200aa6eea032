/*
 * Builds a system that applies damage over time in ticks of a fixed interval, whatever the length
 * of the step. Each effect gathers step time in its accumulator and pays it out in whole
 * intervals, carrying the rest over. Expired effects are collected during the pass and removed
 * after it.
 */
#include "engine/gameplay/status_effect_system.h"

#include <vector>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/ecs/world.h"

namespace kavo::gameplay {

core::SystemDescriptor MakeStatusEffectSystem() {
    core::SystemDescriptor descriptor;
    descriptor.name = "StatusEffectSystem";
    descriptor.phase = 1;
    descriptor.order = 70;
    descriptor.tick = [](core::World& world, double step) {
        const float dt = static_cast<float>(step);
        std::vector<EntityID> finished;
        world.ForEach<core::StatusEffect>([&](EntityID id, core::StatusEffect& effect) {
            effect.elapsed += dt;
            // Expiry comes first: the step that ends the effect deals nothing.
            if (effect.elapsed >= effect.duration) {
                finished.push_back(id);
                return;
            }
            // The negated comparisons turn away NaN as well as zero and negative values.
            if (!(effect.damagePerSecond > 0.0f) || !(effect.tickInterval > 0.0f)) {
                return;
            }
            effect.tickAccumulator += dt;
            // Health lives in another column, found by id; the Character is
            // read afresh for every tick since nothing here moves rows.
            int ticks = 0;
            // With an interval of 0.5 and steps of 0.2, the third step reaches 0.6, ticks once and
            // carries 0.1 over.
            while (effect.tickAccumulator >= effect.tickInterval) {
                if (ticks == kMaxStatusTicksPerStep) {
                    // Dropping the leftover time keeps a backlog from running into the next step.
                    effect.tickAccumulator = 0.0f;
                    break;
                }
                ++ticks;
                effect.tickAccumulator -= effect.tickInterval;
                if (core::Character* character = world.GetComponent<core::Character>(id)) {
                    character->health -= effect.tickInterval * effect.damagePerSecond;
                }
            }
        });
        // Removal waits for ForEach to return, since it changes the set of components being
        // walked.
        for (const EntityID id : finished) {
            if (world.IsAlive(id) && world.HasComponent<core::StatusEffect>(id)) {
                world.RemoveComponent<core::StatusEffect>(id);
            }
        }
    };
    return descriptor;
}

}  // namespace kavo::gameplay
