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

}  // namespace kavo::test
