#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// Opens dynamic rendering of one colour view in attachment layout over the
/// whole extent, its old contents not kept (every pixel is drawn), and sets
/// the matching viewport and scissor: the start of a full-screen pass.
void BeginFullscreenColorPass(VkCommandBuffer cmd, VkImageView view, VkExtent2D extent);

}  // namespace kavo::rhi
