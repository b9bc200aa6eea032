// The UI overlay's recording: every 2D draw list of the frame drawn over the finished image.

#include "engine/rhi/private/text_ui/ui_overlay.h"

#include <algorithm>

#include "engine/rhi/font.h"
#include "engine/rhi/private/text_ui/ui_overlay_builder.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi {
namespace {

// VkRect2D holds an unsigned extent, so a negative width or height is raised to 0 before the cast;
// otherwise -1 would turn into 4294967295. Offsets pass through as they are, and Vulkan requires
// them to be non-negative, so callers hand in rectangles that are already clamped.
VkRect2D UIScissorRect(const UIIntRect& rect) {
    return {
        {rect.x, rect.y},
        {static_cast<std::uint32_t>(std::max(rect.width, 0)), static_cast<std::uint32_t>(std::max(rect.height, 0))}};
}

}  // namespace

// Draws the queued submissions in the order they were added, so later ones land on top. vertexBase
// runs through all of them, which places each submission's vertices behind those of the one
// before.
void UIOverlay::Record(const FramePassContext& frame, const Output& output, VkDescriptorSet bindlessSet, bool debugView,
                       const InZone& inZone) {
    // The frame slot picks a region of the vertex buffer, so it is range-checked here, before
    // RecordSubmission derives byte offsets from it.
    const bool ready = m_pipeline && m_font && m_font->loaded && m_vertexBuffer && frame.frameSlot < kFramesInFlight &&
                       frame.commands != VK_NULL_HANDLE;
    if (ready) {
        std::uint32_t vertexBase = 0;
        for (const UIDrawSubmission& submission : m_submissions) {
            // The debug view keeps only submissions laid out in native output pixels.
            if (debugView && !submission.nativePixels) {
                continue;
            }
            if (submission.commands != nullptr && !submission.commands->empty()) {
                // The callable captures loop locals and vertexBase by reference, so inZone has to
                // run it before returning.
                inZone([&] { RecordSubmission(frame, output, bindlessSet, submission, vertexBase); });
            }
        }
    }
    // Cleared even when nothing could be drawn, so submissions do not pile up or show in a later
    // frame.
    m_submissions.clear();
}

// Builds the batch on the CPU, uploads its vertices, then replays its ops. Pipeline, sets, push
// constants, viewport and scissor are all set again for each submission, so none relies on state
// left by the one before.
void UIOverlay::RecordSubmission(const FramePassContext& frame, const Output& output, VkDescriptorSet bindlessSet,
                                 const UIDrawSubmission& submission, std::uint32_t& vertexBase) {
    const VkCommandBuffer cmd = frame.commands;
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(m_pipeline.get());

    UIOverlayContext context;
    context.font = m_font.get();
    context.bindless = m_bindless;
    context.fontAtlasSlot = m_atlasSlot;
    context.fontSet = reinterpret_cast<std::uint64_t>(m_set);
    context.textureSlots = &m_textureSlots;
    context.preRotation = output.preRotation;
    context.outputWidth = static_cast<std::int32_t>(output.width);
    context.outputHeight = static_cast<std::int32_t>(output.height);
    const UIViewportRect viewport{submission.x, submission.y, submission.width, submission.height};
    const UIOverlayBatch batch =
        BuildUIOverlay(*submission.commands, submission.nativePixels, viewport, context, vertexBase);

    // This frame slot's region of the vertex buffer; draws count from its start.
    const std::uint64_t region = kUIVertexBytesPerFrame * frame.frameSlot;
    if (!batch.vertices.empty()) {
        // With 36-byte vertices, slot 1 and firstVertex 100 write at 9437184 + 3600 = 9440784. The
        // builder drops vertices past kUIMaxVertices, which keeps the write inside this slot's
        // region.
        m_vertexBuffer->UpdateData(batch.vertices.data(), batch.vertices.size() * sizeof(UIVertex),
                                   region + std::uint64_t{batch.firstVertex} * sizeof(UIVertex));
    }

    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    const VkBuffer vertexBuffer = m_vertexBuffer->GetHandle();
    const VkDeviceSize vertexOffset = region;
    vkCmdBindVertexBuffers(cmd, 0, 1, &vertexBuffer, &vertexOffset);
    // Bindless mode starts from the shared set, with the texture chosen by each vertex's slot;
    // legacy mode starts from the atlas set and changes it through BindSet ops.
    const VkDescriptorSet startSet = m_bindless ? bindlessSet : m_set;
    if (startSet != VK_NULL_HANDLE) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0, 1, &startSet, 0,
                                nullptr);
    }
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(UIPushConstants), &batch.push);
    const VkViewport vkViewport{
        batch.viewport.x, batch.viewport.y, batch.viewport.width, batch.viewport.height, 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &vkViewport);
    const VkRect2D scissor = UIScissorRect(batch.scissor);
    vkCmdSetScissor(cmd, 0, 1, &scissor);

    for (const UIOverlayOp& op : batch.ops) {
        switch (op.kind) {
            case UIOverlayOp::Kind::Draw:
                vkCmdDraw(cmd, op.vertexCount, 1, op.firstVertex, 0);
                break;
            case UIOverlayOp::Kind::BindSet: {
                const auto set = reinterpret_cast<VkDescriptorSet>(op.set);
                vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0, 1, &set, 0,
                                        nullptr);
                break;
            }
            case UIOverlayOp::Kind::SetScissor: {
                const VkRect2D rect = UIScissorRect(op.scissor);
                vkCmdSetScissor(cmd, 0, 1, &rect);
                break;
            }
        }
    }

    // Hand the rest of the frame the whole output again.
    const auto width = static_cast<float>(output.width);
    const auto height = static_cast<float>(output.height);
    // Viewport and scissor are dynamic state and would otherwise stay at this submission's
    // letterbox and last clip. The rectangle is pre-rotated because an odd number of quarter turns
    // swaps the sides: an upright 1920x1080 output covers 1080x1920 of the image.
    const UIViewportRect full =
        PreRotateUIRect(UIViewportRect{0.0f, 0.0f, width, height}, context.preRotation, width, height);
    const VkViewport fullViewport{full.x, full.y, full.width, full.height, 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &fullViewport);
    const VkRect2D fullScissor =
        UIScissorRect(PreRotateUIRect(UIIntRect{0, 0, context.outputWidth, context.outputHeight}, context.preRotation,
                                      context.outputWidth, context.outputHeight));
    vkCmdSetScissor(cmd, 0, 1, &fullScissor);
}

}  // namespace kavo::rhi
