/*
 * Describes a single depth target and passes it to the supplied begin function, leaving the colour
 * attachment count at zero.
 */
#include "engine/rhi/private/vulkan/commands/depth_only_rendering.h"

namespace kavo::rhi {

void BeginDepthOnlyRendering(VkCommandBuffer cmd, VkImageView view, VkExtent2D size, PFN_vkCmdBeginRendering begin) {
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, size};
    rendering.layerCount = 1;
    rendering.pDepthAttachment = &depth;
    // The call reads both structs before it returns, so they can live on this stack frame.
    begin(cmd, &rendering);
}

}  // namespace kavo::rhi
