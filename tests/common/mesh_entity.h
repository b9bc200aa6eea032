#pragma once

// The scene entity most tests place: a mesh at a point, with the other
// transform fields at their defaults.

#include <glm/vec3.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "tests/common/placed_entity.h"

namespace kavo::test {

/// A new entity of `world` with a Transform at `position` and `mesh`.
inline EntityID AddMeshEntity(core::World& world, const glm::vec3& position, const core::MeshComponent& mesh) {
    const EntityID entity = AddEntityAt(world, position);
    world.AddComponent(entity, mesh);
    return entity;
}

/// The same, scaled by `scale`: the box most renderer pictures and
/// benchmark worlds are built from.
inline EntityID AddScaledMeshEntity(core::World& world, const glm::vec3& position, const glm::vec3& scale,
                                    const core::MeshComponent& mesh) {
    const EntityID entity = AddMeshEntity(world, position, mesh);
    world.GetComponent<Transform>(entity)->scale = scale;
    return entity;
}

}  // namespace kavo::test
