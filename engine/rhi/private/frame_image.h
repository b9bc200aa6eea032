#pragma once

#include <cstdint>
#include <functional>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
}

/// One image of the frame with its own device-local allocation and one view.
struct FrameImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

/// How a frame image is made: 1 mip, 1 layer, 1 sample, optimal tiling,
/// exclusive, initial layout undefined.
struct FrameImageDesc {
    VkFormat format = VK_FORMAT_UNDEFINED;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth = 1;  // above 1 only for 3D images
    VkImageType type = VK_IMAGE_TYPE_2D;
    VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D;
    VkImageUsageFlags usage = 0;
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    const char* debugName = nullptr;
};

/// Creates image, memory and view. Every failing call is logged through the
/// Vulkan-result check and creation goes on with what it has, so a handle may
/// stay null.
[[nodiscard]] FrameImage CreateFrameImage(vulkan::VulkanDevice& device, const FrameImageDesc& desc);

/// Destroys view, image and memory in that order; skips null handles and
/// clears each.
void DestroyFrameImage(VkDevice device, FrameImage& image);

/// Records work into a one-time command buffer from a transient pool on the
/// graphics family, submits it without fence, waits for the queue and
/// destroys the pool.
void SubmitOneShot(vulkan::VulkanDevice& device, const std::function<void(VkCommandBuffer)>& record);

/// A sampler; linear or nearest for min and mag, nearest mips, the given
/// address modes, LOD 0..maxLod, no anisotropy or compare.
[[nodiscard]] VkSampler CreateFrameSampler(VkDevice device, bool linear, VkSamplerAddressMode addressUV,
                                           VkSamplerAddressMode addressW, float maxLod);

}  // namespace kavo::rhi
