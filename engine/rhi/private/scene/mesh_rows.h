#pragma once

// The archetype walk that the static batch and the shadow casters share: the
// rows of every archetype with Transform and MeshComponent, with the columns
// of the optional components they read found once per archetype instead of
// once per entity.

#include <cstdint>
#include <vector>

#include "engine/core/ecs/entity_id.h"

namespace kavo {
struct Transform;
}

namespace kavo::core {
class World;
struct Layer;
struct MaterialParams;
struct MeshComponent;
struct MeshLOD;
struct SkinnedPose;
}  // namespace kavo::core

namespace kavo::rhi {

/// The rows of one archetype; an optional column is null when the archetype
/// does not hold that component. Row r of every column is one entity.
struct MeshRows {
    std::uint32_t count = 0;
    const EntityID* entities = nullptr;
    const Transform* transforms = nullptr;
    const core::MeshComponent* meshes = nullptr;
    const core::Layer* layers = nullptr;
    const core::MaterialParams* materials = nullptr;
    const core::SkinnedPose* poses = nullptr;
    const core::MeshLOD* lods = nullptr;
};

/// Replaces `out` with the non-empty archetypes holding Transform and
/// MeshComponent, in World::ForEach order (archetypes in creation order).
/// `out` keeps its capacity, so a steady world finds its rows without
/// allocating. The pointers stay valid until the world adds or removes an
/// entity or component.
void FindMeshRows(core::World& world, std::vector<MeshRows>& out);

}  // namespace kavo::rhi
