#include "engine/rhi/private/scene/static_draw_batch.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::rhi {

StaticDrawCollector::StaticDrawCollector(core::World& world, const StaticDrawInputs& inputs)
    : m_world(&world), m_inputs(&inputs) {}

void StaticDrawCollector::Restart(core::World& world, const StaticDrawInputs& inputs) {
    m_world = &world;
    m_inputs = &inputs;
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        candidates[slot].clear();
        instances[slot].clear();
    }
    skinned.clear();
}

void StaticDrawCollector::CollectStaticDraw(EntityID entity, const Transform& transform,
                                            const core::MeshComponent& mesh) {
    if (!mesh.visible) {
        return;
    }
    // One lookup each: GetComponent answers null for a component the entity lacks.
    const core::Layer* layerComponent = m_world->GetComponent<core::Layer>(entity);
    const std::uint32_t layer = layerComponent != nullptr ? layerComponent->layer : 0u;
    if (layer < 32 && (m_inputs->layerMask & (1u << layer)) == 0) {
        return;
    }
    const std::uint32_t slot =
        m_inputs->selectMeshLod ? m_inputs->selectMeshLod(*m_world, entity, mesh.meshID, transform) : mesh.meshID;
    if (slot >= kStaticBatchSlotCount) {
        return;
    }
    if (m_inputs->meshletStatic && m_inputs->drawnByMeshlets && m_inputs->drawnByMeshlets(entity)) {
        return;
    }

    InstanceData instance;
    instance.model = transform.GetLocalMatrix();
    instance.textureSlot = m_inputs->defaultTextureSlot;
    if (const core::MaterialParams* materialComponent = m_world->GetComponent<core::MaterialParams>(entity)) {
        const core::MaterialParams& material = *materialComponent;
        instance.color = material.baseColor;
        instance.metallic = material.metallic;
        instance.roughness = material.roughness;
        instance.emissive = glm::vec4(material.emissive, 0.0f);
        if (material.albedoMap != 0 && m_inputs->textureBindlessSlot) {
            const std::int32_t bindless = m_inputs->textureBindlessSlot(material.albedoMap);
            if (bindless != -1) {
                instance.textureSlot = static_cast<std::uint32_t>(bindless);
            }
        }
    }
    if (m_inputs->materialMetallic >= 0.0f) {
        instance.metallic = m_inputs->materialMetallic;
    }
    if (m_inputs->materialRoughness >= 0.0f) {
        instance.roughness = m_inputs->materialRoughness;
    }

    const core::AABB& local = m_inputs->slotBounds[slot];
    if (const core::SkinnedPose* pose = m_world->GetComponent<core::SkinnedPose>(entity)) {
        if (pose->boneCount != 0) {
            if (!m_inputs->frustum.IntersectsAABB(local.Transform(instance.model))) {
                return;
            }
            skinned.push_back(
                SkinnedDrawEntry{instance.model, instance.color, slot, pose, glm::vec3(instance.emissive)});
            return;
        }
    }

    instance.lightmapSlot = mesh.useLightmap ? m_inputs->lightmapSlot : 0xFFFFFFFFu;
    if (m_inputs->gpuCull) {
        candidates[slot].push_back(Candidate{instance, glm::vec4(local.min, 0.0f), glm::vec4(local.max, 0.0f)});
        return;
    }
    if (m_inputs->frustum.IntersectsAABB(local.Transform(instance.model))) {
        instances[slot].push_back(instance);
    }
}

std::array<std::uint32_t, kStaticBatchSlotCount> StaticDrawCollector::ListSizes() const {
    std::array<std::uint32_t, kStaticBatchSlotCount> sizes{};
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        sizes[slot] = static_cast<std::uint32_t>(m_inputs->gpuCull ? candidates[slot].size() : instances[slot].size());
    }
    return sizes;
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
