#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// One image barrier over `range` with the queue families left alone.
void RecordImageTransition(VkCommandBuffer cmd, VkImage image, const VkImageSubresourceRange& range,
                           VkImageLayout oldLayout, VkImageLayout newLayout, VkAccessFlags srcAccess,
                           VkAccessFlags dstAccess, VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage);

/// Records one image barrier over the colour aspect's first mip and layer.
void RecordColorImageBarrier(VkCommandBuffer cmd, VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                             VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkPipelineStageFlags srcStages,
                             VkPipelineStageFlags dstStages);

}  // namespace kavo::rhi
