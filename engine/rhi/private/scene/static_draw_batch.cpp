#include "engine/rhi/private/scene/static_draw_batch.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <glm/geometric.hpp>

#include <fmt/format.h>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/archetype.h"
#include "engine/core/ecs/component_type_id.h"
#include "engine/core/ecs/world.h"

namespace kavo::rhi {

namespace {

// The record an entity draws with: its transform, its material (or the
// defaults) with the frame's overrides, and its lightmap.
void FillInstance(InstanceData& instance, const StaticDrawInputs& inputs, const Transform& transform,
                  const core::MeshComponent& mesh, const core::MaterialParams* material) {
    instance.model = transform.GetLocalMatrix();
    instance.textureSlot = inputs.defaultTextureSlot;
    if (material != nullptr) {
        instance.color = material->baseColor;
        instance.metallic = material->metallic;
        instance.roughness = material->roughness;
        instance.emissive = glm::vec4(material->emissive, 0.0f);
        if (material->albedoMap != 0 && inputs.textureBindlessSlot) {
            const std::int32_t bindless = inputs.textureBindlessSlot(material->albedoMap);
            if (bindless != -1) {
                instance.textureSlot = static_cast<std::uint32_t>(bindless);
            }
        }
    }
    if (inputs.materialMetallic >= 0.0f) {
        instance.metallic = inputs.materialMetallic;
    }
    if (inputs.materialRoughness >= 0.0f) {
        instance.roughness = inputs.materialRoughness;
    }
    instance.lightmapSlot = mesh.useLightmap ? inputs.lightmapSlot : 0xFFFFFFFFu;
}

// Writes every byte of the candidate, so `out` may hold anything before.
void WriteCandidate(Candidate& out, const StaticDrawInputs& inputs, const Transform& transform,
                    const core::MeshComponent& mesh, const core::MaterialParams* material, const core::AABB& local) {
    out.instance = InstanceData{};
    FillInstance(out.instance, inputs, transform, mesh, material);
    out.aabbMin = glm::vec4(local.min, 0.0f);
    out.aabbMax = glm::vec4(local.max, 0.0f);
}

}  // namespace

StaticDrawCollector::StaticDrawCollector(core::World& world, const StaticDrawInputs& inputs)
    : m_world(&world), m_inputs(&inputs) {}

void StaticDrawCollector::Restart(core::World& world, const StaticDrawInputs& inputs, Candidate* directTarget,
                                  std::uint32_t directCapacity) {
    m_world = &world;
    m_inputs = &inputs;
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        candidates[slot].clear();
        instances[slot].clear();
    }
    skinned.clear();
    m_direct = inputs.gpuCull ? directTarget : nullptr;
    m_directCapacity = directCapacity;
    m_directCount = 0;
    m_directLastSlot = 0;
    m_directSizes.fill(0);
}

void StaticDrawCollector::SpillDirect() {
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        const std::uint32_t size = m_directSizes[slot];
        if (size != 0) {
            const Candidate* first = m_direct + m_directFirst[slot];
            candidates[slot].assign(first, first + size);
        }
    }
    m_direct = nullptr;
}

void StaticDrawCollector::SettleDirect(const StaticBatch& batch) {
    if (m_direct == nullptr) {
        return;
    }
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        const std::uint32_t count = batch.placedCount[slot];
        if (count != 0 && batch.firstIndex[slot] != m_directFirst[slot]) {
            std::memmove(m_direct + batch.firstIndex[slot], m_direct + m_directFirst[slot], count * sizeof(Candidate));
        }
    }
}

void StaticDrawCollector::CollectStaticDraw(EntityID entity, const Transform& transform,
                                            const core::MeshComponent& mesh) {
    OptionalComponents optional;
    optional.layer = m_world->GetComponent<core::Layer>(entity);
    optional.material = m_world->GetComponent<core::MaterialParams>(entity);
    optional.pose = m_world->GetComponent<core::SkinnedPose>(entity);
    optional.lod = m_world->GetComponent<core::MeshLOD>(entity);
    CollectRow(entity, transform, mesh, optional);
}

void StaticDrawCollector::CollectWorld() {
    const std::uint32_t transformType = core::ComponentTypeId<Transform>();
    const std::uint32_t meshType = core::ComponentTypeId<core::MeshComponent>();
    const std::uint32_t layerType = core::ComponentTypeId<core::Layer>();
    const std::uint32_t materialType = core::ComponentTypeId<core::MaterialParams>();
    const std::uint32_t poseType = core::ComponentTypeId<core::SkinnedPose>();
    const std::uint32_t lodType = core::ComponentTypeId<core::MeshLOD>();
    for (const std::unique_ptr<core::Archetype>& archetypeOwner : m_world->GetArchetypes()) {
        core::Archetype& archetype = *archetypeOwner;
        const int transformColumn = archetype.FindColumn(transformType);
        const int meshColumn = archetype.FindColumn(meshType);
        if (transformColumn < 0 || meshColumn < 0 || archetype.GetRowCount() == 0) {
            continue;
        }
        const auto column = [&archetype](std::uint32_t type) -> const std::byte* {
            const int c = archetype.FindColumn(type);
            return c < 0 ? nullptr : archetype.GetColumnData(static_cast<std::uint32_t>(c));
        };
        const auto* transforms = reinterpret_cast<const Transform*>(column(transformType));
        const auto* meshes = reinterpret_cast<const core::MeshComponent*>(column(meshType));
        const auto* layers = reinterpret_cast<const core::Layer*>(column(layerType));
        const auto* materials = reinterpret_cast<const core::MaterialParams*>(column(materialType));
        const auto* poses = reinterpret_cast<const core::SkinnedPose*>(column(poseType));
        const auto* lods = reinterpret_cast<const core::MeshLOD*>(column(lodType));
        const std::vector<EntityID>& entities = archetype.GetEntities();
        for (std::uint32_t row = 0; row < archetype.GetRowCount(); ++row) {
            OptionalComponents optional;
            optional.layer = layers != nullptr ? layers + row : nullptr;
            optional.material = materials != nullptr ? materials + row : nullptr;
            optional.pose = poses != nullptr ? poses + row : nullptr;
            optional.lod = lods != nullptr ? lods + row : nullptr;
            CollectRow(entities[row], transforms[row], meshes[row], optional);
        }
    }
}

void StaticDrawCollector::CollectRow(EntityID entity, const Transform& transform, const core::MeshComponent& mesh,
                                     const OptionalComponents& optional) {
    if (!mesh.visible) {
        return;
    }
    const std::uint32_t layer = optional.layer != nullptr ? optional.layer->layer : 0u;
    if (layer < 32 && (m_inputs->layerMask & (1u << layer)) == 0) {
        return;
    }
    const std::uint32_t slot =
        m_inputs->selectMeshLod
            ? m_inputs->selectMeshLod(*m_world, entity, mesh.meshID, transform)
            : SelectMeshLodSlot(optional.lod, mesh.meshID, transform.position, m_inputs->lodCameraPosition,
                                m_inputs->lodViewportHeight, m_inputs->lodFieldOfView);
    if (slot >= kStaticBatchSlotCount) {
        return;
    }
    if (m_inputs->meshletStatic && m_inputs->drawnByMeshlets && m_inputs->drawnByMeshlets(entity)) {
        return;
    }

    const core::AABB& local = m_inputs->slotBounds[slot];
    const bool skinnedDraw = optional.pose != nullptr && optional.pose->boneCount != 0;
    if (m_inputs->gpuCull && !skinnedDraw) {
        if (m_direct != nullptr && (slot < m_directLastSlot || m_directCount == m_directCapacity)) {
            SpillDirect();
        }
        if (m_direct != nullptr) {
            if (m_directSizes[slot]++ == 0) {
                m_directFirst[slot] = m_directCount;
            }
            m_directLastSlot = slot;
            WriteCandidate(m_direct[m_directCount++], *m_inputs, transform, mesh, optional.material, local);
            return;
        }
        // Written into a default-initialised local and copied in: emplace_back()
        // would value-initialise, zero-filling all 144 bytes first (a `rep
        // stos` that cost more than the rest of the record).
        Candidate candidate;
        WriteCandidate(candidate, *m_inputs, transform, mesh, optional.material, local);
        candidates[slot].push_back(candidate);
        return;
    }
    InstanceData instance;
    FillInstance(instance, *m_inputs, transform, mesh, optional.material);
    if (!m_inputs->frustum.IntersectsAABB(local.Transform(instance.model))) {
        return;
    }
    if (skinnedDraw) {
        skinned.push_back(
            SkinnedDrawEntry{instance.model, instance.color, slot, optional.pose, glm::vec3(instance.emissive)});
        return;
    }
    instances[slot].push_back(instance);
}

std::array<std::uint32_t, kStaticBatchSlotCount> StaticDrawCollector::ListSizes() const {
    std::array<std::uint32_t, kStaticBatchSlotCount> sizes{};
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        sizes[slot] = m_direct != nullptr ? m_directSizes[slot]
                                          : static_cast<std::uint32_t>(m_inputs->gpuCull ? candidates[slot].size()
                                                                                         : instances[slot].size());
    }
    return sizes;
}

std::uint32_t SelectMeshLodSlot(const core::MeshLOD* lod, std::uint32_t baseMeshId, const glm::vec3& position,
                                const glm::vec3& camera, float viewportHeight, float fieldOfView) {
    if (lod == nullptr) {
        return baseMeshId;
    }
    return lod->SelectLevel(glm::length(position - camera), viewportHeight, fieldOfView);
}

StaticBatch PlaceStaticBatch(const std::array<std::uint32_t, kStaticBatchSlotCount>& listSizes,
                             const std::array<StaticDrawSlot, kStaticBatchSlotCount>& slots,
                             const StaticBatchRules& rules) {
    StaticBatch batch;
    batch.allInMegabuffer = rules.megabuffersExist;
    std::uint32_t placed = 0;
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        const StaticDrawSlot& info = slots[slot];
        if (listSizes[slot] == 0 || !rules.sceneDraws || static_cast<std::int32_t>(slot) == rules.skipSlot ||
            !info.hasOwnBuffers) {
            continue;
        }
        const std::uint32_t room = placed >= kMaxStaticBatchRecords ? 0u : kMaxStaticBatchRecords - placed;
        const std::uint32_t count = std::min(listSizes[slot], room);
        if (count == 0) {
            continue;
        }
        batch.placedCount[slot] = count;
        batch.firstIndex[slot] = placed;
        DrawIndexedIndirectCommand& command = batch.commands[slot];
        command.indexCount = info.indexCount;
        command.instanceCount = rules.gpuCull ? 0u : count;
        command.firstIndex = info.inMegabuffer ? info.megabufferFirstIndex : 0u;
        command.vertexOffset = info.inMegabuffer ? info.megabufferVertexBase : 0;
        command.firstInstance = placed;
        placed += count;
        if (!info.inMegabuffer) {
            batch.allInMegabuffer = false;
        }
    }
    batch.total = placed;
    return batch;
}

bool UseMultiDrawIndirect(bool mdiSetting, bool deviceSupportsMdi, bool allInMegabuffer) {
    return mdiSetting && deviceSupportsMdi && allInMegabuffer;
}

bool AdvanceCullStatsCounter(std::uint32_t& frames) {
    if (++frames < kCullStatsInterval) {
        return false;
    }
    frames = 0;
    return true;
}

std::string FormatCullSummary(bool gpuCull, std::uint32_t total,
                              const std::array<std::uint32_t, kStaticBatchSlotCount>& counts) {
    if (gpuCull) {
        return fmt::format("[cull] gpu: {} candidates across slots [{}/{}/{}/{}]", total, counts[0], counts[1],
                           counts[2], counts[3]);
    }
    return fmt::format("[cull] cpu: {} instances drawn across slots [{}/{}/{}/{}]", total, counts[0], counts[1],
                       counts[2], counts[3]);
}

std::array<std::string, 2> FormatCullStats(const std::array<std::uint32_t, kStaticBatchSlotCount>& counts,
                                           const std::array<StaticDrawSlot, kStaticBatchSlotCount>& slots,
                                           bool allInMegabuffer) {
    struct Heavy {
        std::uint32_t slot = 0;
        std::uint64_t triangles = 0;
    };
    std::uint32_t drawSlots = 0;
    std::uint32_t outside = 0;
    std::uint64_t instances = 0;
    std::uint64_t triangles = 0;
    std::vector<Heavy> heavy;
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        if (counts[slot] == 0 || !slots[slot].hasOwnBuffers) {
            continue;
        }
        ++drawSlots;
        if (!slots[slot].inMegabuffer) {
            ++outside;
        }
        const std::uint64_t slotTriangles =
            static_cast<std::uint64_t>(counts[slot]) * static_cast<std::uint64_t>(slots[slot].indexCount / 3);
        instances += counts[slot];
        triangles += slotTriangles;
        heavy.push_back({slot, slotTriangles});
    }
    // Stable: of two slots with equal triangles the earlier one stays first.
    std::stable_sort(heavy.begin(), heavy.end(),
                     [](const Heavy& a, const Heavy& b) { return a.triangles > b.triangles; });
    if (heavy.size() > 6) {
        heavy.resize(6);
    }
    std::string list;
    for (const Heavy& h : heavy) {
        list +=
            fmt::format(" slot{}={}x{}({} tris)", h.slot, counts[h.slot], slots[h.slot].indexCount / 3, h.triangles);
    }
    return {fmt::format("[cull] {} draw slots ({} outside the megabuffer, allInMega={}), {} instances, {} triangles",
                        drawSlots, outside, allInMegabuffer ? 1 : 0, instances, triangles),
            fmt::format("[cull] heaviest slots:{}", list)};
}

}  // namespace kavo::rhi
