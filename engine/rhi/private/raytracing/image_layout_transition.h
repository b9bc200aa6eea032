#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// Records layout changes of one colour image (mip 0, layer 0) into one
/// command buffer: the ray-traced effects' images, DDGI, the path tracer and
/// the screenshot copy use it.
class ImageLayoutTransition {
public:
    ImageLayoutTransition(VkImage image, VkCommandBuffer commandBuffer)
        : m_image(image), m_commandBuffer(commandBuffer) {}

    /// One image memory barrier, queue families ignored, through
    /// vkCmdPipelineBarrier with no memory or buffer barriers.
    void Record(VkImageLayout oldLayout, VkImageLayout newLayout, VkAccessFlags srcAccess, VkAccessFlags dstAccess,
                VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage) const;

private:
    VkImage m_image;
    VkCommandBuffer m_commandBuffer;
};

}  // namespace kavo::rhi
