#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/core/ecs/entity_id.h"

namespace kavo::core {
class World;
}
namespace kavo::physics {
class FractureManager;
}
namespace kavo::gameplay {
class ShatterDestructibleManager;
}

namespace kavo::app {

inline constexpr const char* kFractureTestHelp =
    "Fracture a box into physics debris. Usage: r.fracture.test [x y z] [count] [force] | clear";
inline constexpr const char* kShatterTestHelp =
    "Build + detonate a Voronoi-fractured box (Shatter pipeline). Usage: r.shatter.test [x y z] | clear";

/// "r.fracture.test [x y z] [count] [force] | clear": removes the debris of
/// the previous run (`debris`), then breaks a unit box at the origin into at
/// most `maxFragments` loose physics fragments and lists them in `debris`.
/// A word that is no whole finite number, an origin outside the world, a
/// count above kMaxFractureFragments or a force beyond kMaxLaunchSpeed
/// (engine/physics/world_bounds.h) is refused with a reply before anything
/// is removed. Returns the reply.
[[nodiscard]] std::string RunFractureTest(const core::ConsoleArgs& args, core::World* world,
                                          physics::FractureManager* fracture, std::vector<EntityID>& debris,
                                          std::uint32_t maxFragments);

/// "r.shatter.test [x y z] | clear": tears down every destructible of the
/// manager with its bodies and piece entities, then builds a box split into
/// Voronoi cells, gives each cell an entity and detonates it. A position
/// that is no whole finite number or lies outside the world is refused with
/// a reply before anything is torn down. Returns the reply.
[[nodiscard]] std::string RunShatterTest(const core::ConsoleArgs& args, core::World* world,
                                         gameplay::ShatterDestructibleManager* shatter);

}  // namespace kavo::app
