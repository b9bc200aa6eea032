/*
 * Swaps a set of entities for a scene file's contents; old and new ones coexist until the destroy
 * loop has run.
 */
#include "engine/app/world/scene_replacement.h"

#include "engine/core/ecs/world.h"
#include "engine/core/files/vfs.h"
#include "engine/scene/scene_file.h"

namespace kavo::app {

bool LoadSceneReplacing(core::World& world, const std::string& path, const std::vector<EntityID>& replaced,
                        core::VfsPathSource source) {
    if (!scene::LoadScene(world, path, source)) {
        return false;
    }
    for (const EntityID id : replaced) {
        // Ids in the list that are already dead are skipped.
        if (world.IsAlive(id)) {
            world.DestroyEntity(id);
        }
    }
    return true;
}

}  // namespace kavo::app
