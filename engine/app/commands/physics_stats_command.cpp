/*
 * Formats a physics world's counters as a single console reply. A null or uninitialised world gets
 * a fixed message, and the null test has to come first.
 */
#include "engine/app/commands/physics_stats_command.h"

#include <fmt/format.h>

#include "engine/physics/physics_world.h"

namespace kavo::app {

std::string FormatPhysicsStats(const physics::PhysicsWorld* world) {
    if (world == nullptr || !world->IsInitialized()) {
        return "Physics not initialized";
    }
    const physics::PhysicsStats stats = world->GetStats();
    return fmt::format("Physics stats: active bodies={}, contacts={}, step={:.1f}ms", stats.activeBodies,
                       stats.contacts, stats.lastStepMs);
}

}  // namespace kavo::app
