#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// Clears `range` of a freshly made colour image to `colour` and leaves it
/// ready for fragment-shader sampling: UNDEFINED to transfer-destination, the
/// clear, then shader-read-only behind the transfer write. What was in the
/// image before is discarded.
void RecordClearForSampling(VkCommandBuffer cmd, VkImage image, const VkImageSubresourceRange& range,
                            const VkClearColorValue& colour);

}  // namespace kavo::rhi
