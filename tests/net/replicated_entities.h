#pragma once

// Replicated test entities: a Transform at a position and a network id.

#include <glm/vec3.hpp>

#include "engine/core/components/identity_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "tests/common/placed_entity.h"

namespace kavo::net::testing_entities {

inline EntityID SpawnReplicated(core::World& world, std::uint32_t networkId, const glm::vec3& position) {
    const EntityID entity = kavo::test::AddEntityAt(world, position);
    world.AddComponent(entity, core::Replicated{networkId});
    return entity;
}

}  // namespace kavo::net::testing_entities
