/*
 * Destroys the Vulkan objects a texture holds, skipping null handles; the device must still exist.
 */
#include "engine/rhi/private/vulkan/vulkan_texture.h"

#include "engine/rhi/private/vulkan/vulkan_device.h"

namespace kavo::rhi::vulkan {

VulkanTexture::~VulkanTexture() {
    if (m_device == nullptr) {
        return;
    }
    const VkDevice device = m_device->GetDevice();
    // The view goes before its image, and the image before the memory bound to it.
    if (m_sampler != VK_NULL_HANDLE) {
        vkDestroySampler(device, m_sampler, nullptr);
    }
    if (m_view != VK_NULL_HANDLE) {
        vkDestroyImageView(device, m_view, nullptr);
    }
    if (m_image != VK_NULL_HANDLE) {
        vkDestroyImage(device, m_image, nullptr);
    }
    if (m_memory != VK_NULL_HANDLE) {
        vkFreeMemory(device, m_memory, nullptr);
    }
}

}  // namespace kavo::rhi::vulkan
