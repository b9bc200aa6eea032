#include "engine/rhi/private/frame/fullscreen_pass.h"

namespace kavo::rhi {

void BeginFullscreenColorPass(VkCommandBuffer cmd, VkImageView view, VkExtent2D extent, VkAttachmentLoadOp load,
                              VkClearColorValue clear) {
    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = load;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.clearValue.color = clear;
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, extent};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    vkCmdBeginRendering(cmd, &rendering);
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height),
                              0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    const VkRect2D scissor{{0, 0}, extent};
    vkCmdSetScissor(cmd, 0, 1, &scissor);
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
    desc.colorFormats = {format, Format::Undefined, Format::Undefined};
    desc.depthFormat = Format::Undefined;
    desc.setLayouts = {setLayout};
    return desc;
}

}  // namespace kavo::rhi
