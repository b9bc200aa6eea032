#pragma once

// The start of most entities a test places in a world: a Transform at a
// point, its other fields at their defaults.

#include <glm/vec3.hpp>

#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::test {

/// A new entity of `world` with a Transform at `position`.
inline EntityID AddEntityAt(core::World& world, const glm::vec3& position) {
    const EntityID entity = world.CreateEntity();
    Transform transform;
    transform.position = position;
    world.AddComponent(entity, transform);
    return entity;
}

}  // namespace kavo::test
