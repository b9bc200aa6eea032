// The motion-vector pass: per pixel, how far the surface moved on screen
// since the previous frame, from depth and the two unjittered
// view-projections. The temporal upscaler reads the target.

#include "engine/rhi/private/frame/fullscreen_pass.h"
#include "engine/rhi/private/frame/temporal_pass_constants.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/render_graph.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

using vulkan::RGAccess;

// Records into the current slot's command buffer in three steps: move the target to colour
// attachment, draw once over it, move it to a state that fragment shaders can sample. If the
// pipeline, a view, the descriptor set or the command buffer is missing, nothing is recorded and
// the target keeps its earlier contents and layout.
void Renderer::RenderMotionVectorPass() {
    // The cast gives null both when no pipeline was made and when the object is of another type,
    // so the one test below covers both.
    auto* pipeline = dynamic_cast<vulkan::VulkanPipelineBase*>(motionVectorPipeline.get());
    if (pipeline == nullptr || vk->motion.view == VK_NULL_HANDLE || vk->depth.view == VK_NULL_HANDLE ||
        vk->motionSet == VK_NULL_HANDLE || !frameCommandBuffers[frameIndex]) {
        return;
    }
    const VkCommandBuffer cmd = frameCommandBuffers[frameIndex]->GetHandle();
    {
        vulkan::RenderGraph graph;
        // Importing as undefined lets the driver drop the previous frame's pixels. That works
        // because the fullscreen draw writes the target anew, and it means the layout left by the
        // last frame need not be known.
        const std::uint32_t target = graph.ImportImage("motion.target", vk->motion.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                                       VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::None);
        graph.AddPass("motion.toWrite", {{target, RGAccess::ColorAttachmentWrite}}, [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }

    BeginFullscreenColorPass(cmd, vk->motion.view, {renderWidth, renderHeight});
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0, 1, &vk->motionSet, 0,
                            nullptr);
    const MotionVectorPushData push = MakeMotionVectorPushData(currentViewProj, motionPrevViewProj);
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    // No vertex buffer is bound: the vertex shader has to place the three corners from the vertex
    // index alone.
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);

    {
        vulkan::RenderGraph graph;
        // This second graph knows nothing of the first, so the layout and access that the draw
        // left behind are stated by hand; a mismatch would make the barrier wrong.
        const std::uint32_t target = graph.ImportImage("motion.target", vk->motion.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                                       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                                       RGAccess::ColorAttachmentWrite);
        graph.AddPass("motion.toSampled", {{target, RGAccess::FragmentSampled}}, [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }
}

}  // namespace kavo::rhi
