#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
}

/// An image with its own device-local allocation and one view. Null handles
/// mean "not made"; DestroyOwnedImage skips them, so a partial creation is
/// released safely.
struct OwnedImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

/// How CreateOwnedImage makes an image and its view (the view covers every
/// mip level and layer).
struct OwnedImageDesc {
    VkImageType type = VK_IMAGE_TYPE_2D;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent3D extent{1, 1, 1};
    std::uint32_t layers = 1;
    std::uint32_t mipLevels = 1;
    VkImageCreateFlags flags = 0;
    VkImageUsageFlags usage = 0;
    VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D;
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    const char* debugName = nullptr;  // null: no name
};

/// Creates the image (optimal tiling, exclusive, undefined layout), binds it
/// to memory of the first device-local type and makes the view. A failing
/// call is logged through the shared Vulkan check and the steps that depend
/// on it are skipped; what was made is returned either way.
[[nodiscard]] OwnedImage CreateOwnedImage(vulkan::VulkanDevice& device, const OwnedImageDesc& desc);

/// Destroys the view, the image and the memory that exist and nulls them.
void DestroyOwnedImage(VkDevice device, OwnedImage& image);

}  // namespace kavo::rhi
