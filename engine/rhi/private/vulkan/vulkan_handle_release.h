#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// Destroys a set layout the caller made and clears the handle, so a second
/// release (a family destroyed at shutdown and again with the renderer) does
/// nothing.
inline void DestroySetLayout(VkDevice device, VkDescriptorSetLayout& layout) {
    if (layout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device, layout, nullptr);
        layout = VK_NULL_HANDLE;
    }
}

/// The same for a sampler.
inline void DestroySampler(VkDevice device, VkSampler& sampler) {
    if (sampler != VK_NULL_HANDLE) {
        vkDestroySampler(device, sampler, nullptr);
        sampler = VK_NULL_HANDLE;
    }
}

}  // namespace kavo::rhi
