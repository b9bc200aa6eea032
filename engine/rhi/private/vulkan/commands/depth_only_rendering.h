#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// Begins dynamic rendering into one depth attachment and nothing else: `view`
/// in DEPTH_STENCIL_ATTACHMENT_OPTIMAL, cleared to 1 and stored, over `size`
/// from the origin. A shadow map is drawn this way and sampled afterwards.
/// A pass that records through its own command table passes its entry
/// point as `begin`.
void BeginDepthOnlyRendering(VkCommandBuffer cmd, VkImageView view, VkExtent2D size,
                             PFN_vkCmdBeginRendering begin = vkCmdBeginRendering);

}  // namespace kavo::rhi
