#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// One of the frame's targets as a pass reads or writes it.
struct FrameTarget {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkExtent2D extent{0, 0};
};

/// What an effect family records its passes from instead of the whole
/// renderer: the frame's command buffer and its slot.
struct FramePassContext {
    VkCommandBuffer commands = VK_NULL_HANDLE;
    std::uint32_t frameSlot = 0;
};

}  // namespace kavo::rhi
