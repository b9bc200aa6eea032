#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// Destroys (or frees) a handle the caller made through `destroy`, e.g.
/// vkDestroyImageView or vkFreeMemory, and clears it, so a second release (a
/// family destroyed at shutdown and again with the renderer) does nothing.
template <typename Handle>
void Release(VkDevice device, Handle& handle, void (*destroy)(VkDevice, Handle, const VkAllocationCallbacks*)) {
    if (handle != VK_NULL_HANDLE) {
        destroy(device, handle, nullptr);
        handle = VK_NULL_HANDLE;
    }
}

/// Release of a set layout.
inline void DestroySetLayout(VkDevice device, VkDescriptorSetLayout& layout) {
    Release(device, layout, vkDestroyDescriptorSetLayout);
}

/// Release of a sampler.
inline void DestroySampler(VkDevice device, VkSampler& sampler) {
    Release(device, sampler, vkDestroySampler);
}

}  // namespace kavo::rhi
