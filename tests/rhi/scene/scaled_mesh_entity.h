#pragma once

// The box most renderer pictures are built from: a mesh slot scaled to a
// size at a point, the rest of its transform at the defaults.

#include <glm/vec3.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "tests/common/mesh_entity.h"

namespace kavo::test {

/// A new entity of `world` with `mesh` and a Transform at `position` scaled
/// by `scale`.
inline EntityID AddScaledMeshEntity(core::World& world, const glm::vec3& position, const glm::vec3& scale,
                                    const core::MeshComponent& mesh) {
    const EntityID entity = AddMeshEntity(world, position, mesh);
    world.GetComponent<Transform>(entity)->scale = scale;
    return entity;
}

}  // namespace kavo::test
