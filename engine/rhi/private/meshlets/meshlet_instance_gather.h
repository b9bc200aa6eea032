#pragma once

// The instances one meshlet visibility pass draws: the fixed 3 x 3 demo grid,
// or (static mode) the world's mesh entities gathered one by one, with the
// per-entity flags that keep those entities out of the static batch. Plain
// CPU work, so the rules are checked without a GPU.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/ecs/entity_id.h"
#include "engine/rhi/private/meshlets/meshlet_gpu_records.h"

namespace kavo {
struct Transform;
}

namespace kavo::core {
class World;
struct MeshComponent;
}  // namespace kavo::core

namespace kavo::rhi {

/// What the gather reads of the renderer for one frame.
struct MeshletGatherInputs {
    std::uint32_t layerMask = 0xFFFFFFFFu;  // layers below 32 need their bit
    std::uint32_t defaultTextureSlot = 0;   // bindless slot of the default texture
    glm::vec3 cameraPosition{0.0f};         // level-of-detail distances start here
    float viewportHeight = 0.0f;            // render height, pixels
    float pom = 0.0f;                       // r.pom: parallax scale of entities without their own height map
    std::int32_t parallaxHeightSlot = -1;   // bindless slot of the built-in height map; -1 without one
    float materialMetallic = -1.0f;         // r.material.*: >= 0 replaces every entity's value
    float materialRoughness = -1.0f;
    float materialTransmission = -1.0f;
    /// True when the mesh slot has meshlets and a meshlet set.
    std::function<bool(std::uint32_t)> slotReady;
    /// A texture id's bindless slot, -1 when it has none.
    std::function<std::int32_t(std::uint32_t)> textureBindlessSlot;
};

/// A record with every field at its default and the default texture slot.
[[nodiscard]] GPUMeshletInstance DefaultMeshletInstance(std::uint32_t defaultTextureSlot);

/// The demo grid's nine instances in drawing order: rows r = -1, 0, 1, in each
/// columns c = 0, 1, 2 at (2.5 (c + 1), 1 + 0.5 (r + c - 1), 2.5 r); the
/// sphere (slot 2) where r + c is even, else the box (slot 0).
[[nodiscard]] std::array<GPUMeshletInstance, 9> MeshletDemoGrid(std::uint32_t defaultTextureSlot);

/// One frame's instance array and the entities it drew.
class MeshletInstanceGather {
public:
    /// Starts a frame: the count goes to 0, every record to its default and
    /// every drawn flag is cleared (the flags keep their length).
    void Restart(const MeshletGatherInputs& inputs);

    /// Appends the demo grid.
    void AddDemoGrid();

    /// The per-entity step of static mode: nothing for a full array, an
    /// invisible or masked entity, one with a skinned pose, or a mesh slot
    /// without meshlets and a set; otherwise the entity's record (its local
    /// matrix, the level-of-detail slot, its material with the r.pom and
    /// r.material overrides) and its drawn flag.
    void GatherEntity(core::World& world, EntityID entity, const Transform& transform, const core::MeshComponent& mesh);

    /// Every entity with Transform and MeshComponent, in ForEach order.
    void GatherWorld(core::World& world);

    [[nodiscard]] std::uint32_t Count() const { return m_count; }
    [[nodiscard]] const std::array<GPUMeshletInstance, kMaxMeshletInstances>& Records() const { return m_records; }
    /// Whether the meshlet path drew the entity this frame (by slot index).
    [[nodiscard]] bool IsDrawn(EntityID entity) const;

private:
    MeshletGatherInputs m_inputs;
    std::array<GPUMeshletInstance, kMaxMeshletInstances> m_records{};
    std::uint32_t m_count = 0;
    std::vector<std::uint8_t> m_drawn;  // one byte per entity slot index
};

}  // namespace kavo::rhi
