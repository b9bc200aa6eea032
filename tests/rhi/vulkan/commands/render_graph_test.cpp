/*
 * Tests how the render graph turns declared resource uses into Vulkan barriers, without a device.
 * Resources are imported with a starting state, passes list their uses, and Execute walks the
 * passes, emitting at most one merged barrier ahead of each callback and moving the tracked access
 * and layout forward. The emitter given to the graph stores barriers in a Recording instead of
 * calling Vulkan, and the pass callbacks write to the same event list, so both content and order
 * can be checked. Handles are made-up numbers and the command buffer is null.
 */
#include "engine/rhi/private/vulkan/commands/render_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rhi/rhi_test_support.h"

namespace kavo::test {
namespace {

using namespace rhi::vulkan;

// Records what the graph emits, interleaved with the passes it runs.
struct Recording {
    // One list for barriers and passes, so that a barrier's place relative to a pass can be
    // checked.
    std::vector<std::string> events;
    std::vector<RGBarrier> barriers;
};

// The emitter holds a reference to the recording, which must therefore outlive the graph; the
// tests declare it first. Barriers are copied, so they can be inspected after Execute.
RenderGraph MakeGraph(Recording& recording) {
    return RenderGraph([&recording](VkCommandBuffer, const RGBarrier& barrier) {
        recording.events.push_back("barrier");
        recording.barriers.push_back(barrier);
    });
}

// The name is captured by value because the callback runs later, inside Execute, when the argument
// is gone.
std::function<void(VkCommandBuffer)> Mark(Recording& recording, std::string name) {
    return [&recording, name](VkCommandBuffer) { recording.events.push_back(name); };
}

// The number only serves as an identity to compare; nothing dereferences the handle or passes it
// to the driver.
VkBuffer FakeBuffer(std::uintptr_t n) {
    return reinterpret_cast<VkBuffer>(n);
}
VkImage FakeImage(std::uintptr_t n) {
    return reinterpret_cast<VkImage>(n);
}

// Pins the stage, access mask, layout and write flag of each access. The barrier tests below
// depend on these values, so a change here shifts what they expect. The last two rows are values
// past the named accesses, 19 and 255, which must give the same entry as None rather than read
// beyond the table.
TEST(RenderGraph, AccessTable) {
    struct Row {
        RGAccess access;
        VkPipelineStageFlags stages;
        VkAccessFlags mask;
        // UNDEFINED stands for an access that asks for no layout, and must not be used as a
        // transition target.
        VkImageLayout layout;
        // Set also for accesses that both read and write, such as ComputeReadWrite and
        // ComputeStorageImage.
        bool write;
    };
    const Row rows[] = {
        {RGAccess::None, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_IMAGE_LAYOUT_UNDEFINED, false},
        {RGAccess::ComputeRead, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
         VK_IMAGE_LAYOUT_UNDEFINED, false},
        {RGAccess::ComputeWrite, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
         VK_IMAGE_LAYOUT_UNDEFINED, true},
        {RGAccess::ComputeReadWrite, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
         VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, true},
        {RGAccess::IndirectRead, VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT, VK_ACCESS_INDIRECT_COMMAND_READ_BIT,
         VK_IMAGE_LAYOUT_UNDEFINED, false},
        {RGAccess::VertexBufferRead, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT,
         VK_IMAGE_LAYOUT_UNDEFINED, false},
        {RGAccess::IndexBufferRead, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, VK_ACCESS_INDEX_READ_BIT,
         VK_IMAGE_LAYOUT_UNDEFINED, false},
        {RGAccess::VertexShaderRead, VK_PIPELINE_STAGE_VERTEX_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
         VK_IMAGE_LAYOUT_UNDEFINED, false},
        {RGAccess::FragmentShaderRead, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
         VK_IMAGE_LAYOUT_UNDEFINED, false},
        {RGAccess::TransferSrc, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
         VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, false},
        {RGAccess::TransferDst, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, true},
        {RGAccess::ColorAttachmentWrite, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, true},
        {RGAccess::DepthAttachmentWrite,
         VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
         VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, true},
        {RGAccess::DepthAttachmentRead, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT,
         VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, false},
        {RGAccess::FragmentSampled, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false},
        {RGAccess::ComputeSampled, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false},
        {RGAccess::FragmentDepthSampled, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
         VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, false},
        {RGAccess::Present, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, false},
        {RGAccess::ComputeStorageImage, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
         VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL, true},
        {static_cast<RGAccess>(19), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_IMAGE_LAYOUT_UNDEFINED, false},
        {static_cast<RGAccess>(255), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_IMAGE_LAYOUT_UNDEFINED, false},
    };
    for (const Row& row : rows) {
        const RGAccessInfo& info = GetRGAccessInfo(row.access);
        const int value = static_cast<int>(row.access);
        EXPECT_EQ(info.stages, row.stages) << value;
        EXPECT_EQ(info.access, row.mask) << value;
        EXPECT_EQ(info.layout, row.layout) << value;
        EXPECT_EQ(info.write, row.write) << value;
    }
}

// Three reads in a row, starting from an import with no earlier write, have no hazard between
// them, so the event list holds the passes alone.
TEST(RenderGraph, ReadAfterReadNeedsNoBarrierAndStillRuns) {
    Recording rec;
    RenderGraph graph = MakeGraph(rec);
    const std::uint32_t buffer = graph.ImportBuffer("b", FakeBuffer(1));
    graph.AddPass("first", {{buffer, RGAccess::ComputeRead}}, Mark(rec, "first"));
    graph.AddPass("second", {{buffer, RGAccess::IndirectRead}}, Mark(rec, "second"));
    // A pass without a callback runs nothing, but its uses still move the tracked state, as the
    // final check shows.
    graph.AddPass("empty", {{buffer, RGAccess::VertexShaderRead}}, nullptr);
    graph.Execute(VK_NULL_HANDLE);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(graph.GetResources()[buffer].currentAccess, RGAccess::VertexShaderRead);
}

TEST(RenderGraph, BufferWriteThenIndirectReadIsOneGlobalBarrier) {
    Recording rec;
    RenderGraph graph = MakeGraph(rec);
    const std::uint32_t buffer = graph.ImportBuffer("draws", FakeBuffer(1));
    graph.AddPass("cull", {{buffer, RGAccess::ComputeWrite}}, Mark(rec, "cull"));
    graph.AddPass("draw", {{buffer, RGAccess::IndirectRead}}, Mark(rec, "draw"));
    graph.Execute(VK_NULL_HANDLE);
    // The first write orders after the import's None (TOP_OF_PIPE, nothing to flush).
    ASSERT_EQ(rec.events, (std::vector<std::string>{"barrier", "cull", "barrier", "draw"}));
    // Index 0 is the barrier before the first write; index 1 is the write-to-read dependency under
    // test.
    const RGBarrier& b = rec.barriers[1];
    EXPECT_EQ(b.srcStages, VkPipelineStageFlags(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT));
    EXPECT_EQ(b.dstStages, VkPipelineStageFlags(VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT));
    // The buffer hazard travels in a global memory barrier, which names no buffer, so the fake
    // handle appears nowhere in it.
    ASSERT_TRUE(b.hasMemoryBarrier);
    EXPECT_EQ(b.memoryBarrier.srcAccessMask, VkAccessFlags(VK_ACCESS_SHADER_WRITE_BIT));
    EXPECT_EQ(b.memoryBarrier.dstAccessMask, VkAccessFlags(VK_ACCESS_INDIRECT_COMMAND_READ_BIT));
    EXPECT_TRUE(b.imageBarriers.empty());
}

// Starts from an image last presented, the state of a swapchain image when a new frame draws to
// it. The layout has to change even though the previous access left nothing to flush.
TEST(RenderGraph, PresentedImageToColourAttachment) {
    Recording rec;
    RenderGraph graph = MakeGraph(rec);
    const std::uint32_t image = graph.ImportImage("swap", FakeImage(7), VK_IMAGE_ASPECT_COLOR_BIT,
                                                  VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, RGAccess::Present);
    graph.AddPass("draw", {{image, RGAccess::ColorAttachmentWrite}}, Mark(rec, "draw"));
    graph.Execute(VK_NULL_HANDLE);
    ASSERT_EQ(rec.barriers.size(), 1u);
    const RGBarrier& b = rec.barriers[0];
    EXPECT_EQ(b.srcStages, VkPipelineStageFlags(VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT));
    EXPECT_EQ(b.dstStages, VkPipelineStageFlags(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT));
    // An image-only transition keeps its access masks in the image barrier, so the global one
    // stays unset.
    EXPECT_FALSE(b.hasMemoryBarrier);
    ASSERT_EQ(b.imageBarriers.size(), 1u);
    const VkImageMemoryBarrier& ib = b.imageBarriers[0];
    EXPECT_EQ(ib.oldLayout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    EXPECT_EQ(ib.newLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // Present has an empty access mask, so only the layout change and the destination access
    // remain.
    EXPECT_EQ(ib.srcAccessMask, 0u);
    EXPECT_EQ(ib.dstAccessMask, VkAccessFlags(VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT));
    EXPECT_EQ(ib.image, FakeImage(7));
    // IGNORED means no queue ownership transfer. A zero left in this field would name queue family
    // 0 instead.
    EXPECT_EQ(ib.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
    EXPECT_EQ(ib.subresourceRange.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));
    EXPECT_EQ(ib.subresourceRange.baseMipLevel, 0u);
    // The barrier covers the whole image, all mips and layers, which matches the tracker holding a
    // single layout per image.
    EXPECT_EQ(ib.subresourceRange.levelCount, VK_REMAINING_MIP_LEVELS);
    EXPECT_EQ(ib.subresourceRange.baseArrayLayer, 0u);
    EXPECT_EQ(ib.subresourceRange.layerCount, VK_REMAINING_ARRAY_LAYERS);
    // The new layout is stored, so a later pass would start its transition from here and not from
    // the imported one.
    EXPECT_EQ(graph.GetResources()[image].currentLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}

// Two reads with opposite results. The first image is already in the layout its pass wants, so it
// needs nothing. The second has no write to wait for either, but its layout differs, and that
// alone forces a barrier.
TEST(RenderGraph, ImageLayoutCases) {
    Recording rec;
    RenderGraph graph = MakeGraph(rec);
    const std::uint32_t sampled =
        graph.ImportImage("s", FakeImage(1), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          RGAccess::FragmentSampled);
    const std::uint32_t general =
        graph.ImportImage("g", FakeImage(2), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_GENERAL, RGAccess::None);
    graph.AddPass("sample again", {{sampled, RGAccess::FragmentSampled}}, Mark(rec, "p1"));
    graph.AddPass("compute sample", {{general, RGAccess::ComputeSampled}}, Mark(rec, "p2"));
    graph.Execute(VK_NULL_HANDLE);
    // No barrier before p1, one before p2.
    ASSERT_EQ(rec.events, (std::vector<std::string>{"p1", "barrier", "p2"}));
    ASSERT_EQ(rec.barriers[0].imageBarriers.size(), 1u);
    // From the tracked GENERAL, though the table layout of None is UNDEFINED.
    EXPECT_EQ(rec.barriers[0].imageBarriers[0].oldLayout, VK_IMAGE_LAYOUT_GENERAL);
    EXPECT_EQ(rec.barriers[0].imageBarriers[0].newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

TEST(RenderGraph, OnePassTwoUsesOfOneImageAreOneBarrier) {
    Recording rec;
    RenderGraph graph = MakeGraph(rec);
    const std::uint32_t image =
        graph.ImportImage("t", FakeImage(3), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::None);
    // Uses are applied in list order, each starting from the state the one before it left:
    // UNDEFINED to TRANSFER_DST, then TRANSFER_DST to SHADER_READ_ONLY. Both steps are gathered
    // into the single barrier ahead of the pass.
    graph.AddPass("upload and sample", {{image, RGAccess::TransferDst}, {image, RGAccess::FragmentSampled}}, nullptr);
    graph.Execute(VK_NULL_HANDLE);
    ASSERT_EQ(rec.barriers.size(), 1u);
    const auto& images = rec.barriers[0].imageBarriers;
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(images[0].newLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EXPECT_EQ(images[1].oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EXPECT_EQ(images[1].newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The source comes from the first use in this same pass, not from the None access the image
    // was imported with.
    EXPECT_EQ(images[1].srcAccessMask, VkAccessFlags(VK_ACCESS_TRANSFER_WRITE_BIT));
}

// The dependencies of one pass are joined by OR-ing their stages and buffer access masks, so the
// pass costs one barrier call instead of three. Image masks stay in their own entry.
TEST(RenderGraph, TwoBufferHazardsAndAnImageMergeIntoOneBarrier) {
    Recording rec;
    RenderGraph graph = MakeGraph(rec);
    const std::uint32_t a = graph.ImportBuffer("a", FakeBuffer(1));
    const std::uint32_t b = graph.ImportBuffer("b", FakeBuffer(2));
    const std::uint32_t image = graph.ImportImage("i", FakeImage(3), VK_IMAGE_ASPECT_COLOR_BIT,
                                                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, RGAccess::FragmentSampled);
    graph.AddPass("write", {{a, RGAccess::ComputeWrite}, {b, RGAccess::TransferDst}}, nullptr);
    graph.AddPass("read",
                  {{a, RGAccess::VertexBufferRead}, {b, RGAccess::IndexBufferRead}, {image, RGAccess::TransferDst}},
                  nullptr);
    graph.Execute(VK_NULL_HANDLE);
    // One barrier per pass: the first covers both writes after import, the second is the merged
    // one.
    ASSERT_EQ(rec.barriers.size(), 2u);
    const RGBarrier& bar = rec.barriers[1];
    ASSERT_TRUE(bar.hasMemoryBarrier);
    EXPECT_EQ(bar.memoryBarrier.srcAccessMask,
              VkAccessFlags(VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT));
    // The image's transfer write is absent here because it belongs to the image barrier.
    EXPECT_EQ(bar.memoryBarrier.dstAccessMask,
              VkAccessFlags(VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_INDEX_READ_BIT));
    ASSERT_EQ(bar.imageBarriers.size(), 1u);
    // Compute comes from buffer a, transfer from buffer b, and fragment shader from the image's
    // earlier sampling.
    EXPECT_EQ(bar.srcStages,
              VkPipelineStageFlags(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT));
    // Vertex and index reads share the vertex input stage, so three uses give only two destination
    // bits.
    EXPECT_EQ(bar.dstStages, VkPipelineStageFlags(VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT));
}

TEST(RenderGraph, UnknownResourceIndexIsSkippedAndEmptyGraphRecordsNothing) {
    Recording rec;
    RenderGraph graph = MakeGraph(rec);
    for (int i = 0; i < 3; ++i) {
        graph.ImportBuffer("b", FakeBuffer(1));
    }
    // Three resources are imported, so index 5 refers to none of them. The use is dropped without
    // a barrier, even though it is a write, and the pass still runs.
    graph.AddPass("odd", {{5, RGAccess::ComputeWrite}}, Mark(rec, "odd"));
    graph.Execute(VK_NULL_HANDLE);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"odd"}));

    Recording none;
    RenderGraph empty = MakeGraph(none);
    empty.Execute(VK_NULL_HANDLE);
    EXPECT_TRUE(none.events.empty());
}

// ComputeRead has UNDEFINED as its table layout, and Vulkan does not allow a transition to
// UNDEFINED. The graph must then keep the image's current layout, here GENERAL.
TEST(RenderGraph, ImageUsedLikeABufferKeepsItsLayout) {
    Recording rec;
    RenderGraph graph = MakeGraph(rec);
    const std::uint32_t image = graph.ImportImage("storage", FakeImage(4), VK_IMAGE_ASPECT_COLOR_BIT,
                                                  VK_IMAGE_LAYOUT_GENERAL, RGAccess::ComputeStorageImage);
    graph.AddPass("read", {{image, RGAccess::ComputeRead}}, nullptr);
    graph.Execute(VK_NULL_HANDLE);
    // A barrier is still needed without a layout change, because the imported access counts as a
    // write and the pass reads after it.
    ASSERT_EQ(rec.barriers.size(), 1u);
    ASSERT_EQ(rec.barriers[0].imageBarriers.size(), 1u);
    EXPECT_EQ(rec.barriers[0].imageBarriers[0].oldLayout, VK_IMAGE_LAYOUT_GENERAL);
    EXPECT_EQ(rec.barriers[0].imageBarriers[0].newLayout, VK_IMAGE_LAYOUT_GENERAL);
    EXPECT_EQ(graph.GetResources()[image].currentLayout, VK_IMAGE_LAYOUT_GENERAL);
}

}  // namespace
}  // namespace kavo::test
