#pragma once

// One placed mesh entity, the piece the benchmarks' test worlds are built of.

#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::bench {

/// Adds a visible entity drawing mesh slot `mesh` at `position`, scaled by
/// `scale`; `useLightmap` is its mesh component's flag. Returns it, for a
/// caller that adds more to it.
inline EntityID AddMeshEntity(core::World& world, std::uint32_t mesh, const glm::vec3& position,
                              const glm::vec3& scale, bool useLightmap) {
    const EntityID entity = world.CreateEntity();
    Transform transform;
    transform.position = position;
    transform.scale = scale;
    world.AddComponent(entity, transform);
    world.AddComponent(entity, core::MeshComponent{mesh, 0, true, useLightmap});
    return entity;
}

}  // namespace kavo::bench
