#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// The create info of a plain 2D image: one mip and one layer, one sample,
/// optimal tiling, exclusive to one queue family, undefined at first.
[[nodiscard]] inline VkImageCreateInfo Image2DCreateInfo(VkFormat format, VkExtent2D size, VkImageUsageFlags usage,
                                                         VkImageCreateFlags flags = 0) {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.flags = flags;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {size.width, size.height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return info;
}

}  // namespace kavo::rhi
