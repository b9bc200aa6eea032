/*
 * Turns world entities into the per-instance records of the meshlet path and remembers which
 * entities got one. Restart must come first: it stores the inputs that the later calls read and
 * empties the list. The demo grid and the world walk then append to the same array, which holds at
 * most 64 records, so whichever is added first takes its places first. An entity that fails a test
 * along the way leaves no record and stays unmarked, which is what IsDrawn reports afterwards.
 */
#include "engine/rhi/private/meshlets/meshlet_instance_gather.h"

#include <algorithm>

#include <glm/geometric.hpp>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/scene/static_draw_batch.h"

namespace kavo::rhi {
namespace {

constexpr std::uint32_t kMeshSlotCount = 569;
constexpr std::uint32_t kBoxSlot = 0;
constexpr std::uint32_t kSphereSlot = 2;

// A texture id's slot as a float field: 0 for no id or an id without a slot.
float SlotOrZero(const MeshletGatherInputs& inputs, std::uint32_t textureId) {
    // The result 0 is ambiguous: it stands for no texture and is also what a texture in slot 0
    // gives.
    if (textureId == 0 || !inputs.textureBindlessSlot) {
        return 0.0f;
    }
    const std::int32_t slot = inputs.textureBindlessSlot(textureId);
    return slot >= 0 ? static_cast<float>(slot) : 0.0f;
}

// The slot of a named texture, if it has one.
bool NamedSlot(const MeshletGatherInputs& inputs, std::uint32_t textureId, std::int32_t& slot) {
    // The slot is left untouched on this early return but overwritten, possibly with a negative
    // value, when the lookup runs. Callers may use it only after a true result.
    if (textureId == 0 || !inputs.textureBindlessSlot) {
        return false;
    }
    slot = inputs.textureBindlessSlot(textureId);
    return slot >= 0;
}

}  // namespace

GPUMeshletInstance DefaultMeshletInstance(std::uint32_t defaultTextureSlot) {
    GPUMeshletInstance record;
    record.textureSlot = defaultTextureSlot;
    return record;
}

// Three rows along z by three columns along x, with height rising along both. The first record (r
// = -1, c = 0) sits at (2.5, 0, -2.5) and the last (r = 1, c = 2) at (7.5, 2, 2.5).
std::array<GPUMeshletInstance, 9> MeshletDemoGrid(std::uint32_t defaultTextureSlot) {
    std::array<GPUMeshletInstance, 9> grid;
    std::size_t i = 0;
    for (int r = -1; r <= 1; ++r) {
        for (int c = 0; c <= 2; ++c) {
            GPUMeshletInstance& record = grid[i++];
            record = DefaultMeshletInstance(defaultTextureSlot);
            record.model[3] = glm::vec4(2.5f * static_cast<float>(c + 1), 1.0f + 0.5f * static_cast<float>(r + c - 1),
                                        2.5f * static_cast<float>(r), 1.0f);
            // The first sum is -1, whose remainder is -1 and not 1, so the parity test compares
            // with 0. Five boxes and four spheres result.
            record.meshID = (r + c) % 2 == 0 ? kSphereSlot : kBoxSlot;
        }
    }
    return grid;
}

// Every record is reset, so entries past the count hold defaults and not the last gather's data.
// The drawn marks are zeroed but keep their length, which saves growing the table again.
void MeshletInstanceGather::Restart(const MeshletGatherInputs& inputs) {
    m_inputs = inputs;
    m_count = 0;
    m_records.fill(DefaultMeshletInstance(inputs.defaultTextureSlot));
    std::fill(m_drawn.begin(), m_drawn.end(), std::uint8_t{0});
}

// These records belong to no entity, so nothing is marked drawn. On an empty list they leave 55
// places for the world.
void MeshletInstanceGather::AddDemoGrid() {
    for (const GPUMeshletInstance& record : MeshletDemoGrid(m_inputs.defaultTextureSlot)) {
        if (m_count < kMaxMeshletInstances) {
            m_records[m_count++] = record;
        }
    }
}

void MeshletInstanceGather::GatherEntity(core::World& world, EntityID entity, const Transform& transform,
                                         const core::MeshComponent& mesh) {
    if (m_count >= kMaxMeshletInstances || !mesh.visible) {
        return;
    }
    // An entity without a layer counts as layer 0. Layers from 32 up skip the mask, since shifting
    // a 32-bit value that far is undefined. With mask 5, layers 0 and 2 pass and layer 1 is
    // dropped.
    if (const core::Layer* layer = world.GetComponent<core::Layer>(entity)) {
        if (layer->layer < 32 && (m_inputs.layerMask & (1u << layer->layer)) == 0) {
            return;
        }
    } else if ((m_inputs.layerMask & 1u) == 0) {
        return;
    }
    if (const core::SkinnedPose* pose = world.GetComponent<core::SkinnedPose>(entity);
        pose != nullptr && pose->boneCount != 0) {
        return;  // skinned meshes have no meshlets; the skinned queue draws them
    }
    // The readiness test below applies to the slot chosen for the level of detail, which may
    // differ from the component's own mesh. Without a slotReady callback nothing is gathered.
    const std::uint32_t slot =
        SelectMeshLodSlot(world.GetComponent<core::MeshLOD>(entity), mesh.meshID, transform.position,
                          m_inputs.cameraPosition, m_inputs.viewportHeight, kLodFieldOfView);
    if (slot >= kMeshSlotCount || !m_inputs.slotReady || !m_inputs.slotReady(slot)) {
        return;
    }

    GPUMeshletInstance record = DefaultMeshletInstance(m_inputs.defaultTextureSlot);
    const float defaultSlot = static_cast<float>(m_inputs.defaultTextureSlot);
    record.metallic = 0.0f;
    record.roughness = 0.5f;
    // White with no parallax replaces the demo tint, so an entity without a material shows its
    // texture uncoloured.
    record.baseColor = glm::vec4(1.0f, 1.0f, 1.0f, 0.0f);
    record.extra = glm::vec4(0.0f, defaultSlot, 0.0f, defaultSlot);
    record.detail = glm::vec4(0.0f, 8.0f, 0.0f, 0.0f);
    // Parallax shared by the whole scene; a material with its own height map replaces both values
    // below.
    if (m_inputs.pom > 0.0f && m_inputs.parallaxHeightSlot >= 0) {
        record.baseColor.w = m_inputs.pom;
        record.emissive.w = static_cast<float>(m_inputs.parallaxHeightSlot);
    }
    if (const core::MaterialParams* material = world.GetComponent<core::MaterialParams>(entity)) {
        // The w parts carry the parallax scale and height slot set above, so only the rgb parts
        // are replaced here and in emissive.
        record.baseColor = glm::vec4(glm::vec3(material->baseColor), record.baseColor.w);
        record.metallic = material->metallic;
        record.roughness = material->roughness;
        record.extra.x = material->transmission;
        record.emissive = glm::vec4(material->emissive, record.emissive.w);
        std::int32_t found = -1;
        // Albedo, emissive and ORM keep the default texture's slot when their lookup fails, unlike
        // the maps below that fall back to 0.
        if (NamedSlot(m_inputs, material->albedoMap, found)) {
            record.textureSlot = static_cast<std::uint32_t>(found);
        }
        if (NamedSlot(m_inputs, material->emissiveMap, found)) {
            record.extra.y = static_cast<float>(found);
        }
        if (NamedSlot(m_inputs, material->ormMap, found)) {
            record.extra.w = static_cast<float>(found);
        }
        record.extra.z = SlotOrZero(m_inputs, material->normalMap);
        record.uvTransform2.y = SlotOrZero(m_inputs, material->detailAlbedoMap);
        record.detail2.x = SlotOrZero(m_inputs, material->aoMap);
        record.detail2.y = SlotOrZero(m_inputs, material->detailRoughnessMap);
        // Slot and scale change together, so a height map is never paired with the scene-wide
        // scale.
        if (NamedSlot(m_inputs, material->heightMap, found)) {
            record.emissive.w = static_cast<float>(found);
            record.baseColor.w = material->heightScale;
        }
        // Without a detail normal slot the material's tiling and fade distances are ignored and
        // the defaults stay.
        if (NamedSlot(m_inputs, material->detailNormalMap, found)) {
            record.detail = glm::vec4(static_cast<float>(found), material->detailTiling, material->detailFadeStart,
                                      material->detailFadeEnd);
        }
        record.uvTransform = glm::vec4(material->uvScale, material->uvOffset);
        record.uvTransform2.x = material->uvRotation;
        record.uvTransform2.z = material->triplanarScale;
        record.uvTransform2.w = material->triplanarSharpness;
        if (NamedSlot(m_inputs, material->layerMap, found)) {
            record.detail2.z = static_cast<float>(found);
            record.detail2.w = material->layerBlend;
        }
    }
    // A negative input means no override, so 0 does force the value. These come after the material
    // and win over it, and they also reach entities without one.
    if (m_inputs.materialMetallic >= 0.0f) {
        record.metallic = m_inputs.materialMetallic;
    }
    if (m_inputs.materialRoughness >= 0.0f) {
        record.roughness = m_inputs.materialRoughness;
    }
    if (m_inputs.materialTransmission >= 0.0f) {
        record.extra.x = m_inputs.materialTransmission;
    }
    record.model = transform.GetLocalMatrix();
    record.meshID = slot;
    m_records[m_count++] = record;
    // The table is indexed by entity index and grows on demand: index 10 makes it 11 long, with
    // the new entries zero.
    if (m_drawn.size() <= entity.index) {
        m_drawn.resize(static_cast<std::size_t>(entity.index) + 1, 0);
    }
    m_drawn[entity.index] = 1;
}

// Once the array is full, the remaining entities are refused, so the order of the walk decides
// which ones get a record.
void MeshletInstanceGather::GatherWorld(core::World& world) {
    world.ForEach<Transform, core::MeshComponent>(
        [this, &world](EntityID entity, Transform& transform, core::MeshComponent& mesh) {
            GatherEntity(world, entity, transform, mesh);
        });
}

// An index past the table's end was never marked, so it reads as not drawn.
bool MeshletInstanceGather::IsDrawn(EntityID entity) const {
    return entity.index < m_drawn.size() && m_drawn[entity.index] != 0;
}

}  // namespace kavo::rhi
