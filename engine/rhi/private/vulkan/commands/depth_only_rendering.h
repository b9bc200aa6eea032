#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// Begins dynamic rendering into one depth attachment and nothing else: `view`
/// in DEPTH_STENCIL_ATTACHMENT_OPTIMAL, cleared to 1 and stored, over `size`
/// from the origin. A shadow map is drawn this way and sampled afterwards.
void BeginDepthOnlyRendering(VkCommandBuffer cmd, VkImageView view, VkExtent2D size);

}  // namespace kavo::rhi
