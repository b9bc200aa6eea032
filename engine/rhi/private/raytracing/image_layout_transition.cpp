#include "engine/rhi/private/raytracing/image_layout_transition.h"

namespace kavo::rhi {

void ImageLayoutTransition::Record(VkImageLayout oldLayout, VkImageLayout newLayout, VkAccessFlags srcAccess,
                                   VkAccessFlags dstAccess, VkPipelineStageFlags srcStage,
                                   VkPipelineStageFlags dstStage) const {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = m_image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(m_commandBuffer, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

}  // namespace kavo::rhi
