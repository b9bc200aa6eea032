/*
 * Records a clear between two layout transitions, in an order that matters: the clear needs the
 * transfer layout, and sampling needs the clear finished.
 */
#include "engine/rhi/private/vulkan/commands/sampled_image_clear.h"

#include "engine/rhi/private/vulkan/commands/image_barrier.h"

namespace kavo::rhi {

void RecordClearForSampling(VkCommandBuffer cmd, VkImage image, const VkImageSubresourceRange& range,
                            const VkClearColorValue& colour) {
    // With no earlier contents to keep, the source access is 0 and the top-of-pipe stage waits for
    // nothing.
    RecordImageTransition(cmd, image, range, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                          VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                          VK_PIPELINE_STAGE_TRANSFER_BIT);
    vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
    // This must cover the same range as the clear, or part of it would stay in the transfer
    // layout.
    RecordImageTransition(cmd, image, range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
}

}  // namespace kavo::rhi
