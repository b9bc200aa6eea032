#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "engine/core/ecs/entity_id.h"
#include "engine/rhi/mesh_slot.h"
#include "engine/rhi/renderer_settings.h"

namespace kavo {
struct Transform;
}

namespace kavo::core {
class World;
}

namespace kavo::rhi {

/// What a TLAS gather reads from the renderer besides the world: the settings
/// the materials and the ground plane follow, the render-layer mask, the mesh
/// slots (their CPU copies become emissive triangles), a texture's bindless
/// slot (-1 without one) and the mesh slot an entity draws at its level of
/// detail.
struct TLASGatherInputs {
    const RendererSettings& settings;
    std::uint32_t renderLayerMask = 0xFFFFFFFFu;
    std::span<const MeshSlot> meshSlots;
    std::function<std::int32_t(std::uint32_t)> bindlessSlot;
    std::function<std::uint32_t(core::World&, EntityID, std::uint32_t, const Transform&)> selectMeshLOD;
};

}  // namespace kavo::rhi
