/*
 * Imports an image into a render graph and returns the matching use, ready to go into a pass's
 * access list.
 */
#include "engine/rhi/private/vulkan/commands/sampled_image_access.h"

#include <utility>

namespace kavo::rhi::vulkan {

RGResourceAccess SampleDrawnColor(RenderGraph& graph, std::string name, VkImage image) {
    return {graph.ImportImage(std::move(name), image, VK_IMAGE_ASPECT_COLOR_BIT,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, RGAccess::ColorAttachmentWrite),
            RGAccess::FragmentSampled};
}

// Import and use name the same access, so Execute sees equal layouts and no write, and this use
// adds no barrier.
RGResourceAccess SampleReadOnlyDepth(RenderGraph& graph, std::string name, VkImage image) {
    return {graph.ImportImage(std::move(name), image, VK_IMAGE_ASPECT_DEPTH_BIT,
                              VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, RGAccess::FragmentDepthSampled),
            RGAccess::FragmentDepthSampled};
}

}  // namespace kavo::rhi::vulkan
