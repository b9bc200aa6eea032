#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// Sets the dynamic viewport (depth 0 to 1) and the scissor to the whole of
/// `extent` from the origin: a pass that draws every pixel of its target.
void SetViewportAndScissor(VkCommandBuffer cmd, VkExtent2D extent);

}  // namespace kavo::rhi
