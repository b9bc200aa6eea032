#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi::vulkan {

/// A host-visible, coherent buffer of `bytes`, mapped for its whole life, for
/// one-shot copies to or from the device (uploads at start-up, read-backs).
/// `mapped` is null when any step failed; the destructor releases whatever
/// was made.
struct HostStagingBuffer {
    VkDevice device = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;

    HostStagingBuffer(VkDevice vkDevice, VkPhysicalDevice gpu, VkDeviceSize bytes,
                      VkBufferUsageFlags usage);
    ~HostStagingBuffer();
    HostStagingBuffer(const HostStagingBuffer&) = delete;
    HostStagingBuffer& operator=(const HostStagingBuffer&) = delete;

    [[nodiscard]] bool Usable() const { return mapped != nullptr; }
};

}  // namespace kavo::rhi::vulkan
