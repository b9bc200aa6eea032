#pragma once

#include <string>

namespace kavo::physics {
class PhysicsWorld;
}

namespace kavo::app {

inline constexpr const char* kPhysicsStatsHelp = "Show physics stats";

/// The reply of the engine's `stat.physics`: the running simulation's counts
/// in the shape of the console's built-in reply, "Physics stats: active
/// bodies=N, contacts=N, step=X.Xms", or "Physics not initialized" without an
/// initialised physics world.
[[nodiscard]] std::string FormatPhysicsStats(const physics::PhysicsWorld* world);

}  // namespace kavo::app
