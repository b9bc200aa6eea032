#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// The barrier of one colour image (mip 0, layer 0) between two layouts,
/// queue families ignored: for passes that submit several in one call.
[[nodiscard]] VkImageMemoryBarrier ColorImageBarrier(VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                                                     VkAccessFlags srcAccess, VkAccessFlags dstAccess);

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

    /// Clears the image to `colour` between two layouts: from `oldLayout`
    /// (undefined for a new image, else read and written by `users`) to the
    /// transfer layout, the clear, then to `newLayout` for `users`.
    void RecordClear(VkImageLayout oldLayout, VkImageLayout newLayout, const VkClearColorValue& colour,
                     VkPipelineStageFlags users) const;

private:
    VkImage m_image;
    VkCommandBuffer m_commandBuffer;
};

}  // namespace kavo::rhi
