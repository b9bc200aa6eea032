#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "engine/rhi/format.h"

namespace kavo::rhi::vulkan {

class VulkanDevice;

/// One sampled 2D texture: image, its own memory, one view and one sampler.
/// Owned by the renderer's texture table; destroyed before the device.
class VulkanTexture {
public:
    explicit VulkanTexture(VulkanDevice* device) : m_device(device) {}
    virtual ~VulkanTexture();
    VulkanTexture(const VulkanTexture&) = delete;
    VulkanTexture& operator=(const VulkanTexture&) = delete;

    [[nodiscard]] virtual std::uint32_t GetWidth() const { return m_width; }
    [[nodiscard]] virtual std::uint32_t GetHeight() const { return m_height; }
    [[nodiscard]] virtual Format GetFormat() const { return static_cast<Format>(m_format); }

    [[nodiscard]] VkImage GetImage() const { return m_image; }
    [[nodiscard]] VkImageView GetView() const { return m_view; }
    [[nodiscard]] VkSampler GetSampler() const { return m_sampler; }
    [[nodiscard]] std::uint32_t GetMipLevels() const { return m_mipLevels; }

private:
    VulkanDevice* m_device = nullptr;
    VkImage m_image = VK_NULL_HANDLE;
    VkImageView m_view = VK_NULL_HANDLE;
    VkDeviceMemory m_memory = VK_NULL_HANDLE;
    VkSampler m_sampler = VK_NULL_HANDLE;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_mipLevels = 1;
    std::int32_t m_format = 2;  // a Format value; RGBA8 sRGB until set
};

}  // namespace kavo::rhi::vulkan
