/*
 * Derives barriers from the uses that passes declare. Callers import resources, add passes that
 * refer to them by index, then call Execute, which compares the state held in m_resources with
 * each wanted use, records a barrier where one is needed and runs the pass function.
 * GetRGAccessInfo supplies the stages, access bits and layout for that comparison. The state
 * changes as the walk goes on, so imports must describe the resources as they are when the
 * recorded commands begin.
 */
#include "engine/rhi/private/vulkan/commands/render_graph.h"

#include <array>

namespace kavo::rhi::vulkan {
namespace {

constexpr VkAccessFlags kShaderRead = VK_ACCESS_SHADER_READ_BIT;
constexpr VkAccessFlags kShaderWrite = VK_ACCESS_SHADER_WRITE_BIT;

// Indexed by RGAccess.
const std::array<RGAccessInfo, 19> kAccessTable = {{
    {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_IMAGE_LAYOUT_UNDEFINED, false},
    {VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, kShaderRead, VK_IMAGE_LAYOUT_UNDEFINED, false},
    {VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, kShaderWrite, VK_IMAGE_LAYOUT_UNDEFINED, true},
    {VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, kShaderRead | kShaderWrite, VK_IMAGE_LAYOUT_UNDEFINED, true},
    {VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT, VK_ACCESS_INDIRECT_COMMAND_READ_BIT, VK_IMAGE_LAYOUT_UNDEFINED, false},
    {VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT, VK_IMAGE_LAYOUT_UNDEFINED, false},
    {VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, VK_ACCESS_INDEX_READ_BIT, VK_IMAGE_LAYOUT_UNDEFINED, false},
    {VK_PIPELINE_STAGE_VERTEX_SHADER_BIT, kShaderRead, VK_IMAGE_LAYOUT_UNDEFINED, false},
    {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, kShaderRead, VK_IMAGE_LAYOUT_UNDEFINED, false},
    {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, false},
    {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, true},
    {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
     VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, true},
    {VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
     VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, true},
    {VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT,
     VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, false},
    {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, kShaderRead, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false},
    {VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, kShaderRead, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false},
    {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, kShaderRead, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, false},
    {VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, false},
    {VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, kShaderRead | kShaderWrite, VK_IMAGE_LAYOUT_GENERAL, true},
}};

// Buffer hazards travel as one global memory barrier, so the buffer-barrier count stays zero.
// Without such a hazard the memory count is zero too, and the image array alone is used.
void RecordPipelineBarrier(VkCommandBuffer commandBuffer, const RGBarrier& barrier) {
    vkCmdPipelineBarrier(commandBuffer, barrier.srcStages, barrier.dstStages, 0, barrier.hasMemoryBarrier ? 1 : 0,
                         barrier.hasMemoryBarrier ? &barrier.memoryBarrier : nullptr, 0, nullptr,
                         static_cast<std::uint32_t>(barrier.imageBarriers.size()), barrier.imageBarriers.data());
}

}  // namespace

// Rows follow the enum's numeric values, so a new access needs a row at its own position and a
// larger array. Present, 17, finds the eighteenth row; 19 is past the end and gets row 0.
const RGAccessInfo& GetRGAccessInfo(RGAccess access) {
    const auto index = static_cast<std::size_t>(access);
    return index < kAccessTable.size() ? kAccessTable[index] : kAccessTable[0];
}

// The returned index is the position in m_resources, so the first import gets 0. It stays valid
// because entries are appended and not removed.
std::uint32_t RenderGraph::ImportBuffer(std::string name, VkBuffer buffer) {
    RGResource resource;
    resource.name = std::move(name);
    resource.buffer = buffer;
    m_resources.push_back(std::move(resource));
    return static_cast<std::uint32_t>(m_resources.size() - 1);
}

// The state given here is the source half of the image's first barrier: currentAccess gives the
// stages and access bits, currentLayout the old layout.
std::uint32_t RenderGraph::ImportImage(std::string name, VkImage image, VkImageAspectFlags aspect,
                                       VkImageLayout currentLayout, RGAccess currentAccess) {
    RGResource resource;
    resource.name = std::move(name);
    resource.image = image;
    resource.aspectMask = aspect;
    resource.currentLayout = currentLayout;
    resource.currentAccess = currentAccess;
    resource.isImage = true;
    m_resources.push_back(std::move(resource));
    return static_cast<std::uint32_t>(m_resources.size() - 1);
}

void RenderGraph::AddPass(std::string name, std::vector<RGResourceAccess> accesses,
                          std::function<void(VkCommandBuffer)> execute) {
    m_passes.push_back(RGPass{std::move(name), std::move(accesses), std::move(execute)});
}

void RenderGraph::Execute(VkCommandBuffer commandBuffer) {
    // A pass function must not call AddPass on this graph, because growing m_passes would
    // invalidate the loop.
    for (RGPass& pass : m_passes) {
        RGBarrier barrier;
        VkAccessFlags bufferSrc = 0;
        VkAccessFlags bufferDst = 0;
        bool bufferHazard = false;
        for (const RGResourceAccess& use : pass.accesses) {
            // An index beyond the imports is skipped: the pass still runs, but that use adds
            // nothing to its barrier.
            if (use.resource >= m_resources.size()) {
                continue;
            }
            RGResource& resource = m_resources[use.resource];
            const RGAccessInfo& from = GetRGAccessInfo(resource.currentAccess);
            const RGAccessInfo& to = GetRGAccessInfo(use.access);
            // Read after read is free; anything touching a write is ordered, and
            // an image whose needed layout changes is transitioned.
            const bool needed = from.write || to.write || (resource.isImage && from.layout != to.layout);
            // For example, ColorAttachmentWrite followed by FragmentSampled needs a barrier
            // because the first use wrote. FragmentDepthSampled followed by DepthAttachmentRead
            // does not: neither writes and both want the depth read-only layout.
            if (needed) {
                if (resource.isImage) {
                    VkImageMemoryBarrier image{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
                    image.srcAccessMask = from.access;
                    image.dstAccessMask = to.access;
                    // From the tracked layout, which may differ from the table's
                    // (an image imported in GENERAL, say).
                    image.oldLayout = resource.currentLayout;
                    // A use that names no layout (a buffer-style access of an
                    // image) keeps the image's layout: a transition to UNDEFINED
                    // is invalid and would discard the contents.
                    image.newLayout = to.layout != VK_IMAGE_LAYOUT_UNDEFINED ? to.layout : resource.currentLayout;
                    image.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
                    image.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
                    image.image = resource.image;
                    image.subresourceRange = {resource.aspectMask, 0, VK_REMAINING_MIP_LEVELS, 0,
                                              VK_REMAINING_ARRAY_LAYERS};
                    barrier.imageBarriers.push_back(image);
                    // The next barrier for this image must start from the layout this one leaves
                    // it in.
                    resource.currentLayout = image.newLayout;
                } else {
                    // Masks of several buffers are merged. If one goes from ComputeWrite to
                    // IndirectRead and another from ComputeWrite to VertexBufferRead, the source
                    // is shader write and the destination is indirect-command read plus
                    // vertex-attribute read.
                    bufferSrc |= from.access;
                    bufferDst |= to.access;
                    bufferHazard = true;
                }
                barrier.srcStages |= from.stages;
                barrier.dstStages |= to.stages;
            }
            resource.currentAccess = use.access;
        }
        // When no use needed ordering, nothing was collected and the pass follows the previous one
        // without a barrier.
        if (bufferHazard || !barrier.imageBarriers.empty()) {
            if (barrier.srcStages == 0) {
                barrier.srcStages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
            }
            if (barrier.dstStages == 0) {
                barrier.dstStages = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
            }
            barrier.hasMemoryBarrier = bufferHazard;
            barrier.memoryBarrier.srcAccessMask = bufferSrc;
            barrier.memoryBarrier.dstAccessMask = bufferDst;
            // An empty std::function tests false, as in a default-constructed graph, and selects
            // the Vulkan call.
            if (m_recorder) {
                m_recorder(commandBuffer, barrier);
            } else {
                RecordPipelineBarrier(commandBuffer, barrier);
            }
        }
        // The barrier must already be recorded, since it orders earlier commands against those
        // that follow it. A pass with an empty function still gets its barrier.
        if (pass.execute) {
            pass.execute(commandBuffer);
        }
    }
}

}  // namespace kavo::rhi::vulkan
