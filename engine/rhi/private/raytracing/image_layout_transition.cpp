/*
 * Builds and records layout barriers for one colour image. A clear is two barriers around a
 * transfer clear, all recorded in call order into the same command buffer. Nothing here tracks the
 * image's current layout, so the caller has to pass the one it is really in.
 */
#include "engine/rhi/private/raytracing/image_layout_transition.h"

namespace kavo::rhi {

VkImageMemoryBarrier ColorImageBarrier(VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                                       VkAccessFlags srcAccess, VkAccessFlags dstAccess) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return barrier;
}

void ImageLayoutTransition::Record(VkImageLayout oldLayout, VkImageLayout newLayout, VkAccessFlags srcAccess,
                                   VkAccessFlags dstAccess, VkPipelineStageFlags srcStage,
                                   VkPipelineStageFlags dstStage) const {
    const VkImageMemoryBarrier barrier = ColorImageBarrier(m_image, oldLayout, newLayout, srcAccess, dstAccess);
    vkCmdPipelineBarrier(m_commandBuffer, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

void ImageLayoutTransition::RecordClear(VkImageLayout oldLayout, VkImageLayout newLayout,
                                        const VkClearColorValue& colour, VkPipelineStageFlags users) const {
    constexpr VkAccessFlags kShaderAccess = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    // With an undefined old layout the contents may be discarded, which costs nothing because the
    // clear overwrites them. There is no earlier access to wait for, hence source access 0 at top
    // of pipe.
    if (oldLayout == VK_IMAGE_LAYOUT_UNDEFINED) {
        Record(oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
               VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    } else {
        // Here earlier shader reads and writes in `users` have to finish before the clear writes.
        Record(oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, kShaderAccess, VK_ACCESS_TRANSFER_WRITE_BIT, users,
               VK_PIPELINE_STAGE_TRANSFER_BIT);
    }
    // This range has to match the one in ColorImageBarrier, since only mip 0 of layer 0 is in the
    // transfer layout.
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(m_commandBuffer, m_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
    Record(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, newLayout, VK_ACCESS_TRANSFER_WRITE_BIT, kShaderAccess,
           VK_PIPELINE_STAGE_TRANSFER_BIT, users);
}

}  // namespace kavo::rhi
