/*
 * Walks the world's archetypes and records, for each one with rows and both required components,
 * raw pointers to the start of its component columns. Type ids are looked up once before the walk,
 * and each column is then searched once per archetype, so callers can index plain arrays by row.
 * The pointers refer to the archetypes' own storage; nothing is copied.
 */
#include "engine/rhi/private/scene/mesh_rows.h"

#include <memory>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/archetype.h"
#include "engine/core/ecs/component_type_id.h"
#include "engine/core/ecs/world.h"

namespace kavo::rhi {

void FindMeshRows(core::World& world, std::vector<MeshRows>& out) {
    out.clear();
    const std::uint32_t transformType = core::ComponentTypeId<Transform>();
    const std::uint32_t meshType = core::ComponentTypeId<core::MeshComponent>();
    const std::uint32_t layerType = core::ComponentTypeId<core::Layer>();
    const std::uint32_t materialType = core::ComponentTypeId<core::MaterialParams>();
    const std::uint32_t poseType = core::ComponentTypeId<core::SkinnedPose>();
    const std::uint32_t lodType = core::ComponentTypeId<core::MeshLOD>();
    for (const std::unique_ptr<core::Archetype>& owner : world.GetArchetypes()) {
        core::Archetype& archetype = *owner;
        if (archetype.GetRowCount() == 0) {
            continue;
        }
        // FindColumn reports a missing component as a negative index, which becomes null here; the
        // test has to come before the cast to unsigned.
        const auto column = [&archetype](std::uint32_t type) -> const std::byte* {
            const int c = archetype.FindColumn(type);
            return c < 0 ? nullptr : archetype.GetColumnData(static_cast<std::uint32_t>(c));
        };
        MeshRows rows;
        rows.transforms = reinterpret_cast<const Transform*>(column(transformType));
        rows.meshes = reinterpret_cast<const core::MeshComponent*>(column(meshType));
        // Only the two required columns can reject an archetype. The optional ones below may stay
        // null, so readers must test them before indexing.
        if (rows.transforms == nullptr || rows.meshes == nullptr) {
            continue;
        }
        rows.count = archetype.GetRowCount();
        rows.entities = archetype.GetEntities().data();
        rows.layers = reinterpret_cast<const core::Layer*>(column(layerType));
        rows.materials = reinterpret_cast<const core::MaterialParams*>(column(materialType));
        rows.poses = reinterpret_cast<const core::SkinnedPose*>(column(poseType));
        rows.lods = reinterpret_cast<const core::MeshLOD*>(column(lodType));
        out.push_back(rows);
    }
}

}  // namespace kavo::rhi
