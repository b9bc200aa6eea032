/*
 * Turns a frustum and a static batch into compute dispatches and records them on a command buffer.
 * MakeCullDispatches builds a push block for each slot that holds instances; RecordCullPasses
 * moves that list into the body of a render-graph pass and executes the graph before returning.
 * The buffer accesses declared to the graph are what its ordering rests on, so they have to change
 * together with what the shader reads and writes.
 */
#include "engine/rhi/private/culling/gpu_cull_pass.h"

#include <utility>

#include "engine/rhi/private/vulkan/commands/render_graph.h"

namespace kavo::rhi {

std::vector<CullPushConstants> MakeCullDispatches(const core::Frustum& frustum, const StaticBatch& batch) {
    std::vector<CullPushConstants> dispatches;
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        // A slot without instances gets no push block, so the list can be shorter than
        // kStaticBatchSlotCount and meshIndex, not the list position, identifies the slot.
        if (batch.placedCount[slot] == 0) {
            continue;
        }
        CullPushConstants push;
        push.frustumPlanes = frustum.planes;
        push.meshIndex = slot;
        push.candidateBase = batch.firstIndex[slot];
        push.candidateCount = batch.placedCount[slot];
        // Survivors are packed from the candidates' own start index; they can't outnumber the
        // candidates, so they stay within the slot's range.
        push.visibleBase = batch.firstIndex[slot];
        dispatches.push_back(push);
    }
    return dispatches;
}

void RecordCullDispatch(VkCommandBuffer cmd, const CullPassResources& resources,
                        const std::vector<CullPushConstants>& dispatches) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, resources.pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, resources.layout, 0, 1, &resources.set, 0, nullptr);
    for (const CullPushConstants& push : dispatches) {
        vkCmdPushConstants(cmd, resources.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
        // Rounds up to whole groups: 64 candidates give 127 / 64 = 1 group, 65 give 128 / 64 = 2.
        vkCmdDispatch(cmd, CullGroupCount(push.candidateCount), 1, 1);
    }
}

void RecordCullPasses(VkCommandBuffer cmd, const CullPassResources& resources,
                      std::vector<CullPushConstants> dispatches) {
    using vulkan::RGAccess;
    vulkan::RenderGraph graph;
    const std::uint32_t candidates = graph.ImportBuffer("cull.candidates", resources.candidates);
    const std::uint32_t visible = graph.ImportBuffer("cull.visible", resources.visible);
    const std::uint32_t indirect = graph.ImportBuffer("cull.indirect", resources.indirect);
    graph.AddPass(
        "cull",
        {{candidates, RGAccess::ComputeRead}, {visible, RGAccess::ComputeWrite}, {indirect, RGAccess::ComputeWrite}},
        [resources, list = std::move(dispatches)](VkCommandBuffer commandBuffer) {
            RecordCullDispatch(commandBuffer, resources, list);
        });
    graph.AddPass("postCullSync", {{visible, RGAccess::VertexShaderRead}, {indirect, RGAccess::IndirectRead}},
                  [](VkCommandBuffer) {});
    graph.Execute(cmd);
}

}  // namespace kavo::rhi
