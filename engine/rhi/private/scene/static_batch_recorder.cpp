/*
 * Turns the world's static meshes into one indirect batch per frame and records its draws, then
 * draws the skinned meshes found on the same walk. The gather step collects records per mesh slot,
 * places each slot's range in a shared buffer and uploads records and draw commands. Recording
 * then runs the GPU cull if it is on, issues the indirect draws and hands back the skinned entries
 * for the queue draw. Collector and inputs persist between frames in the gather state, while the
 * buffers belong to the current frame slot. The camera values must be updated beforehand, and the
 * scene scope must be open.
 */
#include "engine/rhi/private/scene/static_batch_recorder.h"

#include <algorithm>
#include <cstring>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/core/math/frustum.h"
#include "engine/rhi/mesh_slot.h"
#include "engine/rhi/private/culling/gpu_culling.h"
#include "engine/rhi/private/frame/scoped_gpu_zone.h"
#include "engine/rhi/private/meshlets/meshlet_renderer.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/scene/scene_gather_state.h"
#include "engine/rhi/private/scene/scene_pipelines.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;

// Draws either with one multi-draw over the whole command array or with one indirect draw per slot
// in use. In both cases the command's position in the buffer equals the slot number. The scene
// pipeline must exist, which RecordStaticBatch checks first.
void DrawBatch(Renderer& renderer, const StaticBatch& batch,
               const std::array<StaticDrawSlot, kStaticBatchSlotCount>& slots, VkBuffer indirect, bool gpuCull) {
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(renderer.scenePipelines->Scene());
    const VkCommandBuffer cmd = CurrentCommandBuffer(renderer);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    BindSceneDescriptorSets(renderer, cmd, pipeline->GetLayout());
    // A negative alpha makes every draw read its record from the instance buffer.
    const ScenePushConstants push = MakeScenePush(renderer, glm::mat4(1.0f), glm::vec4(0.0f, 0.0f, 0.0f, -1.0f));
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);

    const bool megabuffers = renderer.meshes->VertexMegabuffer() && renderer.meshes->IndexMegabuffer();
    const VkDeviceSize zero = 0;
    // One vertex and index binding has to serve all commands in a multi-draw, so a batch with a
    // mesh outside the megabuffers takes the loop below.
    if (UseMultiDrawIndirect(renderer.settings.multiDrawIndirect, renderer.device->GetCaps().multiDrawIndirect,
                             batch.allInMegabuffer)) {
        const VkBuffer vertex = renderer.meshes->VertexMegabuffer()->GetHandle();
        vkCmdBindVertexBuffers(cmd, 0, 1, &vertex, &zero);
        vkCmdBindIndexBuffer(cmd, renderer.meshes->IndexMegabuffer()->GetHandle(), 0, VK_INDEX_TYPE_UINT32);
        // Covers unused slots too; a command with an instance count of 0 draws nothing.
        vkCmdDrawIndexedIndirect(cmd, indirect, 0, kStaticBatchSlotCount, sizeof(DrawIndexedIndirectCommand));
        return;
    }
    // Remembers whether the megabuffers are the current binding, to avoid binding them again. For
    // slots in the order mega, mega, own, mega they are bound twice: once at the start and again
    // after the slot with its own buffers replaced them.
    bool megabuffersBound = false;
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        // With GPU culling the number of survivors is not known here, so a slot is drawn if it has
        // any candidates. On the CPU path the command already holds the final count.
        const std::uint32_t placed = gpuCull ? batch.placedCount[slot] : batch.commands[slot].instanceCount;
        if (placed == 0 || !slots[slot].hasOwnBuffers) {
            continue;
        }
        if (megabuffers && slots[slot].inMegabuffer) {
            if (!megabuffersBound) {
                const VkBuffer vertex = renderer.meshes->VertexMegabuffer()->GetHandle();
                vkCmdBindVertexBuffers(cmd, 0, 1, &vertex, &zero);
                vkCmdBindIndexBuffer(cmd, renderer.meshes->IndexMegabuffer()->GetHandle(), 0, VK_INDEX_TYPE_UINT32);
                megabuffersBound = true;
            }
        } else {
            BindOwnMeshBuffers(cmd, renderer.meshes->Slots()[slot]);
            megabuffersBound = false;
        }
        // The offset selects this slot's command: slot 3 starts three command sizes into the
        // buffer. Widening to VkDeviceSize comes before the multiplication.
        vkCmdDrawIndexedIndirect(cmd, indirect, static_cast<VkDeviceSize>(slot) * sizeof(DrawIndexedIndirectCommand), 1,
                                 sizeof(DrawIndexedIndirectCommand));
    }
}

// The compute pass cannot run inside the scene's rendering scope: the scope
// ends, the cull graph records the dispatches and the barriers before the
// draws, and the scope opens again on the same targets with load and store.
void RecordGpuCull(Renderer& renderer, const core::Frustum& frustum, const StaticBatch& batch) {
    ScopedGPUZone zone(renderer, "Cull");
    const SceneFrameBuffers& buffers = renderer.sceneBuffers[renderer.frameIndex];
    const VkCommandBuffer cmd = CurrentCommandBuffer(renderer);
    vkCmdEndRendering(cmd);
    renderer.culling->Record(FramePassContext{cmd, renderer.frameIndex}, buffers, frustum, batch);
    // The new scope sets its own viewport and scissor, and DrawBatch binds its pipeline, sets and
    // push constants afterwards, so the draws depend on nothing bound before the dispatch.
    BeginSceneScope(renderer, cmd);
}

// Copies each placed slot's first placedCount records to the slot's place
// in the buffer (its first index), through the buffer's kept mapping.
template <typename Record>
void UploadPlacedRecords(vulkan::VulkanBuffer& buffer,
                         const std::array<std::vector<Record>, kStaticBatchSlotCount>& lists, const StaticBatch& batch) {
    // Each list must hold at least as many records as its slot's placedCount, since that many are
    // read from it.
    auto* mapped = static_cast<std::uint8_t*>(buffer.Map());
    if (mapped == nullptr) {
        // Not host-visible: one staged write of the gathered array.
        const std::vector<Record> records = GatherPlacedRecords(lists, batch);
        buffer.UpdateData(records.data(), records.size() * sizeof(Record), 0);
        return;
    }
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        const std::uint32_t count = batch.placedCount[slot];
        // Skipping empty slots also keeps memcpy away from the data pointer of an empty vector,
        // which may be null.
        if (count != 0) {
            // The first index counts records, not bytes: with a 64-byte record, a slot placed at
            // 10 starts at byte 640. The mapping is a byte pointer for that reason.
            std::memcpy(mapped + static_cast<std::size_t>(batch.firstIndex[slot]) * sizeof(Record), lists[slot].data(),
                        static_cast<std::size_t>(count) * sizeof(Record));
        }
    }
}

}  // namespace

// Does the CPU side of the batch and records no commands. The result carries the slot
// descriptions, the frustum and the culling choice along with the batch, so that recording works
// from the very values the placement used.
GatheredStaticBatch GatherStaticBatch(Renderer& renderer, core::World& world) {
    SceneFrameBuffers& buffers = renderer.sceneBuffers[renderer.frameIndex];
    StaticDrawInputs& inputs = renderer.sceneGather->StaticInputs();
    inputs.layerMask = renderer.renderLayerMask;
    // r.cull exists only with the cull pipeline, but the setting itself can be
    // written directly: without the pipeline and its buffers the CPU culls.
    inputs.gpuCull = renderer.settings.gpuCull && renderer.culling->Ready(renderer.frameIndex) &&
                     buffers.cullCandidates && buffers.instances && buffers.indirectCommands;
    // The static meshlet setting has an effect only while the meshlet demo is on as well.
    inputs.meshletStatic = renderer.settings.meshletDemo && renderer.settings.meshletStatic;
    inputs.materialMetallic = renderer.settings.materialMetallic;
    inputs.materialRoughness = renderer.settings.materialRoughness;
    inputs.defaultTextureSlot = DefaultTextureSlot(renderer);
    inputs.lightmapSlot = static_cast<std::uint32_t>(renderer.GetLightmapSlot());
    inputs.frustum = core::Frustum::FromMatrix(renderer.lastViewProj);
    GatheredStaticBatch gathered;
    // One pass over the slot table for both the bounds and what placement
    // reads: the table is large, and each walk of it costs cache misses.
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        renderer.GetMeshBounds(slot, inputs.slotBounds[slot].min, inputs.slotBounds[slot].max);
        gathered.slots[slot] = DescribeSlot(renderer.meshes->Slots()[slot]);
    }
    inputs.lodCameraPosition = renderer.lastCameraPosition;
    inputs.lodViewportHeight = static_cast<float>(renderer.renderHeight);
    // Installed once and kept for later frames. It captures the renderer by reference, which holds
    // because the inputs live in the renderer's own gather state; the renderer must therefore stay
    // at the same address.
    if (!inputs.textureBindlessSlot) {
        inputs.textureBindlessSlot = [&renderer](std::uint32_t id) { return renderer.GetTextureBindlessSlot(id); };
    }
    // The visibility pass ran earlier this frame and marked what it drew.
    if (!inputs.drawnByMeshlets) {
        inputs.drawnByMeshlets = [&renderer](EntityID entity) { return renderer.meshlets->IsDrawn(entity); };
    }

    StaticDrawCollector& collector = renderer.sceneGather->StaticCollector();
    // The candidates go straight into the frame's mapped candidate buffer
    // where they can; see StaticDrawCollector::Restart.
    Candidate* direct = nullptr;
    // A null pointer, from the CPU path or from a buffer that cannot be mapped, makes the
    // collector keep the candidates in its own lists.
    if (inputs.gpuCull && buffers.cullCandidates) {
        direct = static_cast<Candidate*>(buffers.cullCandidates->Map());
    }
    // Has to come after all inputs are filled in and before the walk; it also passes on the record
    // limit.
    collector.Restart(world, inputs, direct, kMaxStaticBatchRecords);
    collector.CollectWorld();

    gathered.gpuCull = inputs.gpuCull;
    gathered.frustum = inputs.frustum;
    StaticBatchRules rules;
    rules.gpuCull = inputs.gpuCull;
    rules.sceneDraws = renderer.settings.sceneDraws;
    rules.skipSlot = renderer.settings.sceneSkipSlot;
    rules.megabuffersExist = renderer.meshes->VertexMegabuffer() && renderer.meshes->IndexMegabuffer();
    // Placement needs the size of every list, so it can run only after the whole world has been
    // collected.
    gathered.batch = PlaceStaticBatch(collector.ListSizes(), gathered.slots, rules);

    if (gathered.batch.total > 0) {
        if (inputs.gpuCull) {
            // Directly written candidates went into the buffer before any slot range was known, so
            // the collector is given the finished placement to settle them. Otherwise the lists
            // are copied to their ranges now.
            if (collector.WroteDirectly()) {
                collector.SettleDirect(gathered.batch);
            } else if (buffers.cullCandidates) {
                UploadPlacedRecords(*buffers.cullCandidates, collector.candidates, gathered.batch);
            }
        } else if (buffers.instances) {
            UploadPlacedRecords(*buffers.instances, collector.instances, gathered.batch);
        }
    }
    // Written even when the batch is empty, so the buffer does not keep an earlier frame's
    // commands. With GPU culling this also comes before the cull pass is recorded.
    if (buffers.indirectCommands) {
        buffers.indirectCommands->UpdateData(gathered.batch.commands.data(), kIndirectCommandArrayBytes, 0);
    }
    return gathered;
}

// Returns the skinned entries on each path, including those where no static mesh is drawn, so the
// caller can still draw them.
std::vector<SkinnedDrawEntry> RecordStaticBatch(Renderer& renderer, core::World& world) {
    const GatheredStaticBatch gathered = GatherStaticBatch(renderer, world);
    const StaticBatch& batch = gathered.batch;
    SceneFrameBuffers& buffers = renderer.sceneBuffers[renderer.frameIndex];
    StaticDrawCollector& collector = renderer.sceneGather->StaticCollector();

    // The counter comes last in the condition, so it advances only on frames that have records and
    // have the statistics switched on.
    if (renderer.settings.cullStats && batch.total > 0 &&
        AdvanceCullStatsCounter(renderer.sceneGather->CullStatsFrames())) {
        std::array<std::uint32_t, kStaticBatchSlotCount> counts{};
        for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
            // Under GPU culling these are the candidates handed to the GPU, not the instances that
            // survive.
            counts[slot] = gathered.gpuCull ? batch.placedCount[slot] : batch.commands[slot].instanceCount;
        }
        Log(LogLevel::Info, vulkan::kLogCategory, "{}", FormatCullSummary(gathered.gpuCull, batch.total, counts));
        renderer.LogCullStats(counts, batch.allInMegabuffer);
    }

    if (batch.total == 0 || !renderer.scenePipelines->Scene() || !buffers.indirectCommands) {
        // Moves the list out of the collector, so its skinned entries must not be read there again
        // this frame.
        return std::move(collector.skinned);
    }
    // The cull must be recorded ahead of the draws that use its results. It stays outside the zone
    // below, so its time is not counted as drawing.
    if (gathered.gpuCull) {
        RecordGpuCull(renderer, gathered.frustum, batch);
    }
    {
        ScopedGPUZone zone(renderer, "StaticDraws");
        DrawBatch(renderer, batch, gathered.slots, buffers.indirectCommands->GetHandle(), gathered.gpuCull);
    }
    return std::move(collector.skinned);
}

// Draws each entry with its own direct call, as skinned meshes have no place in the indirect
// batch. An empty queue or a missing scene pipeline records nothing.
void DrawSkinnedQueue(Renderer& renderer, const std::vector<SkinnedDrawEntry>& queue) {
    if (queue.empty() || !renderer.scenePipelines->Scene()) {
        return;
    }
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(renderer.scenePipelines->Scene());
    const VkCommandBuffer cmd = CurrentCommandBuffer(renderer);
    vulkan::VulkanBuffer* bones = renderer.sceneBuffers[renderer.frameIndex].bones.get();
    for (const SkinnedDrawEntry& entry : queue) {
        // The range test comes first because it guards the table lookup after it. An entry with a
        // bad slot or without its own buffers is skipped, and the rest of the queue goes on.
        if (entry.meshSlot >= kStaticBatchSlotCount || !HasOwnBuffers(renderer.meshes->Slots()[entry.meshSlot])) {
            continue;
        }
        const MeshSlot& slot = renderer.meshes->Slots()[entry.meshSlot];
        if (bones != nullptr && entry.pose != nullptr && entry.pose->boneCount != 0) {
            // A pose that reports more than kMaxBones is cut to that number, which bounds the
            // bytes copied.
            const std::uint32_t count = std::min(entry.pose->boneCount, core::SkinnedPose::kMaxBones);
            bones->UpdateData(entry.pose->bones, static_cast<std::size_t>(count) * sizeof(glm::mat4), 0);
        }
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
        BindOwnMeshBuffers(cmd, slot);
        BindSceneDescriptorSets(renderer, cmd, pipeline->GetLayout());
        // The alpha of the base colour must not be negative here: that is the mark by which batch
        // draws read their record from the instance buffer instead of this block.
        ScenePushConstants push = MakeScenePush(renderer, entry.model, entry.baseColor);
        // Replaces the renderer's lightmap slot set by MakeScenePush with the value that -1 has as
        // an unsigned number.
        push.lightmapSlot = 0xFFFFFFFFu;
        push.emissive = glm::vec4(entry.emissive, 0.0f);
        vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(push), &push);
        vkCmdDrawIndexed(cmd, slot.indexCount, 1, 0, 0, 0);
    }
}

}  // namespace kavo::rhi
