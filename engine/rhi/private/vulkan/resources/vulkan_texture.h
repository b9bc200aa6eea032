#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "engine/rhi/format.h"
#include "engine/rhi/formats/texture_mip_data.h"

namespace kavo::rhi::vulkan {

class VulkanDevice;

/// One sampled 2D texture: image, its own memory, one view and one sampler.
/// Owned by the renderer's texture table; destroyed before the device.
/// Uploads are synchronous: they wait for the graphics queue to go idle, so
/// the next recorded frame may sample the texture.
class VulkanTexture {
public:
    explicit VulkanTexture(VulkanDevice* device) : m_device(device) {}
    virtual ~VulkanTexture();
    VulkanTexture(const VulkanTexture&) = delete;
    VulkanTexture& operator=(const VulkanTexture&) = delete;

    [[nodiscard]] virtual std::uint32_t GetWidth() const { return m_width; }
    [[nodiscard]] virtual std::uint32_t GetHeight() const { return m_height; }
    [[nodiscard]] virtual Format GetFormat() const { return static_cast<Format>(m_format); }

    /// Sets size, format and level count before CreateResources.
    void SetDescription(std::uint32_t width, std::uint32_t height, Format format, std::uint32_t mipLevels);

    /// Creates the image (transfer destination and sampled; also transfer
    /// source unless block-compressed), its device-local memory, the view over
    /// all levels and the repeat/linear sampler. False when the image or its
    /// memory cannot be made; every Vulkan failure is logged. What was made is
    /// released by the destructor.
    [[nodiscard]] bool CreateResources();

    /// Fills level 0 from tightly packed RGBA8 texels and builds the other
    /// levels by successive linear blits; leaves every level shader-readable.
    [[nodiscard]] bool Upload(VulkanDevice* device, const std::uint8_t* pixels);
    /// Copies prepared levels, level k into mip k, back to back through one
    /// staging buffer; leaves every level shader-readable. False for a set
    /// whose sizes sum to 0 or when the staging buffer cannot be made.
    [[nodiscard]] bool UploadMips(const TextureMipData* levels, std::uint32_t count);

    /// One barrier over every level of the image. UNDEFINED -> TRANSFER_DST
    /// and TRANSFER_DST -> SHADER_READ_ONLY carry their transfer and fragment
    /// dependencies; any other pair is recorded as a bare layout change.
    void TransitionLayout(VkCommandBuffer commands, VkImageLayout oldLayout, VkImageLayout newLayout);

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
