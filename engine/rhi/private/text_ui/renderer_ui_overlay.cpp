// The UI overlay: every 2D draw list of the frame drawn over the finished image.

#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/frame/scoped_gpu_zone.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/text_ui/ui_overlay_builder.h"
#include "engine/rhi/private/vulkan/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_swapchain.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

VkRect2D ToVkRect(const UIIntRect& rect) {
    return {
        {rect.x, rect.y},
        {static_cast<std::uint32_t>(std::max(rect.width, 0)), static_cast<std::uint32_t>(std::max(rect.height, 0))}};
}

}  // namespace

void Renderer::DrawUISubmissions() {
    const bool ready = vk->uiPipeline && font && font->loaded && vk->uiVertexBuffer && frameIndex < kFramesInFlight &&
                       frameCommandBuffers[frameIndex];
    if (ready) {
        // A full-screen debug view shows one quantity in every pixel: the
        // game's screens on the virtual canvas (HUD bars, compass, menus)
        // would paint over it. The window-pixel lists (the developer's own
        // panels and console, where the view is switched off) still draw.
        const bool debugView = FullScreenDebugViewShown(settings, rtVisibility->AO().ready);
        std::uint32_t vertexBase = 0;
        for (const UIDrawSubmission& submission : uiSubmissions) {
            if (debugView && !submission.nativePixels) {
                continue;
            }
            if (submission.commands != nullptr && !submission.commands->empty()) {
                ScopedGPUZone zone(*this, "UI");
                DrawUIOverlay(submission, vertexBase);
            }
        }
    }
    uiSubmissions.clear();
}

void Renderer::DrawUIOverlay(const UIDrawSubmission& submission, std::uint32_t& vertexBase) {
    const VkCommandBuffer cmd = frameCommandBuffers[frameIndex]->GetHandle();
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(vk->uiPipeline.get());

    UIOverlayContext context;
    context.font = font.get();
    context.bindless = uiBindless;
    context.fontAtlasSlot = fontAtlasSlot;
    context.fontSet = reinterpret_cast<std::uint64_t>(vk->fontSet);
    context.textureSlots = &uiTextureSlots;
    context.preRotation = swapchain ? swapchain->GetTransform() : 0;
    context.outputWidth = static_cast<std::int32_t>(displayWidth);
    context.outputHeight = static_cast<std::int32_t>(displayHeight);
    const UIViewportRect viewport{submission.x, submission.y, submission.width, submission.height};
    const UIOverlayBatch batch =
        BuildUIOverlay(*submission.commands, submission.nativePixels, viewport, context, vertexBase);

    // This frame slot's region of the vertex buffer; draws count from its start.
    const std::uint64_t region = kUIVertexBytesPerFrame * frameIndex;
    if (!batch.vertices.empty()) {
        vk->uiVertexBuffer->UpdateData(batch.vertices.data(), batch.vertices.size() * sizeof(UIVertex),
                                       region + std::uint64_t{batch.firstVertex} * sizeof(UIVertex));
    }

    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    const VkBuffer vertexBuffer = vk->uiVertexBuffer->GetHandle();
    const VkDeviceSize vertexOffset = region;
    vkCmdBindVertexBuffers(cmd, 0, 1, &vertexBuffer, &vertexOffset);
    const VkDescriptorSet startSet = uiBindless ? bindlessRegistry->GetDescriptorSet() : vk->fontSet;
    if (startSet != VK_NULL_HANDLE) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0, 1, &startSet, 0,
                                nullptr);
    }
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(UIPushConstants), &batch.push);
    const VkViewport vkViewport{
        batch.viewport.x, batch.viewport.y, batch.viewport.width, batch.viewport.height, 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &vkViewport);
    const VkRect2D scissor = ToVkRect(batch.scissor);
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
                const VkRect2D rect = ToVkRect(op.scissor);
                vkCmdSetScissor(cmd, 0, 1, &rect);
                break;
            }
        }
    }

    // Hand the rest of the frame the whole output again.
    const auto width = static_cast<float>(displayWidth);
    const auto height = static_cast<float>(displayHeight);
    const UIViewportRect full =
        PreRotateUIRect(UIViewportRect{0.0f, 0.0f, width, height}, context.preRotation, width, height);
    const VkViewport fullViewport{full.x, full.y, full.width, full.height, 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &fullViewport);
    const VkRect2D fullScissor =
        ToVkRect(PreRotateUIRect(UIIntRect{0, 0, context.outputWidth, context.outputHeight}, context.preRotation,
                                 context.outputWidth, context.outputHeight));
    vkCmdSetScissor(cmd, 0, 1, &fullScissor);
}

}  // namespace kavo::rhi
