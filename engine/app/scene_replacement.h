#pragma once

#include <string>
#include <vector>

#include "engine/core/ecs/entity_id.h"

namespace kavo::core {
class World;
}

namespace kavo::app {

/// Loads a scene file (a path the user or the engine chose) into the world
/// and, only when that succeeded, destroys the entities in `replaced`. A
/// missing or corrupt file therefore leaves the world as it was.
[[nodiscard]] bool LoadSceneReplacing(core::World& world, const std::string& path,
                                      const std::vector<EntityID>& replaced);

}  // namespace kavo::app
