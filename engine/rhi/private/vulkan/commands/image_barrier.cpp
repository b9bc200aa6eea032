/*
 * Builds image memory barriers for the other recording helpers. The colour version fills in a
 * fixed subresource range and forwards to the general one, so both share the same barrier setup.
 */
#include "engine/rhi/private/vulkan/commands/image_barrier.h"

namespace kavo::rhi {

void RecordImageTransition(VkCommandBuffer cmd, VkImage image, const VkImageSubresourceRange& range,
                           VkImageLayout oldLayout, VkImageLayout newLayout, VkAccessFlags srcAccess,
                           VkAccessFlags dstAccess, VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    // Ignoring both families means no ownership transfer takes place; the barrier orders access
    // and changes the layout within one queue family.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    vkCmdPipelineBarrier(cmd, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

void RecordColorImageBarrier(VkCommandBuffer cmd, VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                             VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkPipelineStageFlags srcStages,
                             VkPipelineStageFlags dstStages) {
    // The fields are aspect, base mip, mip count, base layer and layer count, so further mips or
    // layers keep their old layout.
    const VkImageSubresourceRange level0{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    RecordImageTransition(cmd, image, level0, oldLayout, newLayout, srcAccess, dstAccess, srcStages, dstStages);
}

}  // namespace kavo::rhi
