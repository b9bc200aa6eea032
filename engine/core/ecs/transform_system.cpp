/*
 * Refreshes the world matrices of entities tagged dirty and registers that work as a system. The
 * update gathers the tagged ids from the archetype tables, composes each matrix in place, and
 * strips the tags last, so untagged entities cost no matrix work.
 */
#include "engine/core/ecs/transform_system.h"

#include <vector>

#include "engine/core/components/hierarchy_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::core {

void RegisterTransformSystem(World& world) {
    SystemDescriptor system;
    system.name = "TransformSystem";
    system.phase = 0;
    system.order = 0;
    system.tick = &UpdateTransforms;
    world.AddSystem(std::move(system));
}

void UpdateTransforms(World& world, double /*dt*/) {
    const std::uint32_t transformId = ComponentTypeId<Transform>();
    const std::uint32_t worldId = ComponentTypeId<WorldTransform>();
    const std::uint32_t dirtyId = ComponentTypeId<TransformDirty>();

    // Collect first: removing the tag moves entities between archetypes, which
    // must not happen while the archetypes are being walked.
    std::vector<EntityID> dirty;
    for (const auto& archetype : world.GetArchetypes()) {
        // A tagged entity that lacks either transform type is not collected and keeps its tag.
        if (archetype->HasType(transformId) && archetype->HasType(worldId) && archetype->HasType(dirtyId)) {
            const std::vector<EntityID>& rows = archetype->GetEntities();
            dirty.insert(dirty.end(), rows.begin(), rows.end());
        }
    }
    if (dirty.empty()) {
        return;
    }

    for (const EntityID id : dirty) {
        if (!world.HasComponent<Transform>(id) || !world.HasComponent<WorldTransform>(id)) {
            continue;
        }
        glm::mat4 matrix = world.GetComponent<Transform>(id)->GetLocalMatrix();
        if (world.HasComponent<Parent>(id)) {
            const EntityID parent = world.GetComponent<Parent>(id)->parent;
            // HasComponent is false for the null id and for dead parents.
            if (world.HasComponent<WorldTransform>(parent)) {
                // The parent's matrix stands on the left because GLM multiplies column vectors:
                // the local transform applies first, then the parent's.
                matrix = world.GetComponent<WorldTransform>(parent)->world * matrix;
            }
        }
        world.GetComponent<WorldTransform>(id)->world = matrix;
    }

    // Each removal moves a row, yet the collected ids stay valid because they name slots, not
    // rows.
    for (const EntityID id : dirty) {
        world.RemoveComponent<TransformDirty>(id);
    }
}

}  // namespace kavo::core
