/*
 * Records full-screen passes and describes the pipelines they draw with. BeginFullscreenColorPass
 * opens a rendering scope and DrawFullscreenTriangle closes it, so the two are called as a pair on
 * one command buffer. No barrier is recorded here: the caller must already have moved the image to
 * the colour attachment layout.
 */
#include "engine/rhi/private/frame/fullscreen_pass.h"

#include "engine/rhi/private/vulkan/commands/viewport_scissor.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"

namespace kavo::rhi {

void BeginFullscreenColorPass(VkCommandBuffer cmd, VkImageView view, VkExtent2D extent, VkAttachmentLoadOp load,
                              VkClearColorValue clear) {
    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = load;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    // Vulkan reads this value only when the load operation is a clear.
    color.clearValue.color = clear;
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, extent};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    vkCmdBeginRendering(cmd, &rendering);
    SetViewportAndScissor(cmd, extent);
}

void DrawFullscreenTriangle(VkCommandBuffer cmd, const vulkan::VulkanPipelineBase& pipeline, VkDescriptorSet set,
                            const void* push, std::uint32_t pushBytes) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.GetLayout(), 0, 1, &set, 0, nullptr);
    // The layout's push-constant range has to cover both stages and at least pushBytes.
    vkCmdPushConstants(cmd, pipeline.GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       pushBytes, push);
    // No vertex buffer is bound, so the vertex shader has to make the three corners itself.
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);
}

GraphicsPipelineDesc FullscreenPipelineDesc(vulkan::VulkanShaderModule* vertexShader,
                                            vulkan::VulkanShaderModule* fragmentShader, Format format,
                                            VkDescriptorSetLayout setLayout) {
    GraphicsPipelineDesc desc;
    desc.vertexShader = vertexShader;
    desc.fragmentShader = fragmentShader;
    desc.topology = 3;
    desc.cullMode = 0;
    desc.depthTest = false;
    desc.depthWrite = false;
    desc.blendEnable = false;
    // With dynamic rendering this format must match that of the view given to
    // BeginFullscreenColorPass; the unused slots stay Undefined.
    desc.colorFormats = {format, Format::Undefined, Format::Undefined};
    desc.depthFormat = Format::Undefined;
    desc.setLayouts = {setLayout};
    return desc;
}

}  // namespace kavo::rhi
