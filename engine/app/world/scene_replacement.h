#pragma once

#include <string>
#include <vector>

#include "engine/core/ecs/entity_id.h"
#include "engine/core/files/vfs_path_source.h"

namespace kavo::core {
class World;
}

namespace kavo::app {

/// Loads a scene file into the world and, only when that succeeded, destroys
/// the entities in `replaced`. A missing or corrupt file therefore leaves the
/// world as it was. `source` says who named the path: content paths (the
/// default) must stay inside the content root.
[[nodiscard]] bool LoadSceneReplacing(core::World& world, const std::string& path,
                                      const std::vector<EntityID>& replaced,
                                      core::VfsPathSource source = core::VfsPathSource::Content);

}  // namespace kavo::app
