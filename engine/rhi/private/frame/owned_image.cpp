/*
 * Makes and releases a single-sample image together with its own memory and one view. Creation
 * runs in the order image, memory, bind, view, since each step needs the result of the one before,
 * and it stops at the first failure with the later handles still null. No status is returned, so a
 * non-null view is the sign that every step succeeded. The caller owns the handles and must pass
 * them to DestroyOwnedImage once the GPU has finished with them.
 */
#include "engine/rhi/private/frame/owned_image.h"

#include "engine/core/log.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_debug_name.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"

namespace kavo::rhi {

using vulkan::CheckVk;

OwnedImage CreateOwnedImage(vulkan::VulkanDevice& device, const OwnedImageDesc& desc) {
    const VkDevice vk = device.GetDevice();
    OwnedImage out;

    VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    imageInfo.flags = desc.flags;
    imageInfo.imageType = desc.type;
    imageInfo.format = desc.format;
    imageInfo.extent = desc.extent;
    imageInfo.mipLevels = desc.mipLevels;
    imageInfo.arrayLayers = desc.layers;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = desc.usage;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (CheckVk(vkCreateImage(vk, &imageInfo, nullptr, &out.image)) != VK_SUCCESS) {
        // A failed create call may leave the output undefined, and destruction relies on null to
        // tell what was made.
        out.image = VK_NULL_HANDLE;
        return out;
    }
    if (desc.debugName != nullptr) {
        vulkan::SetImageDebugName(vk, out.image, desc.debugName);
    }

    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vk, out.image, &requirements);
    // Bit i of memoryTypeBits stands for memory type i, so 0b110 allows types 1 and 2 only;
    // binding to any other type would be invalid.
    const std::uint32_t type = vulkan::FindMemoryType(device.GetPhysicalDevice(), requirements.memoryTypeBits,
                                                      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type == vulkan::kNoMemoryType) {
        core::Log(core::LogLevel::Error, vulkan::kLogCategory, "No device-local memory type for image {}",
                  desc.debugName != nullptr ? desc.debugName : "(unnamed)");
        return out;
    }
    VkMemoryAllocateInfo allocInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // The driver's size can exceed the bare texel data because of tiling and padding, so it is not
    // worked out from the extent.
    allocInfo.allocationSize = requirements.size;
    allocInfo.memoryTypeIndex = type;
    if (CheckVk(vkAllocateMemory(vk, &allocInfo, nullptr, &out.memory)) != VK_SUCCESS) {
        out.memory = VK_NULL_HANDLE;
        return out;
    }
    // Offset 0 meets any alignment, as the image has the allocation to itself.
    if (CheckVk(vkBindImageMemory(vk, out.image, out.memory, 0)) != VK_SUCCESS) {
        // A view of an unbound image is invalid; keep the handles for destruction.
        return out;
    }

    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = out.image;
    viewInfo.viewType = desc.viewType;
    viewInfo.format = desc.format;
    viewInfo.subresourceRange = {desc.aspect, 0, desc.mipLevels, 0, desc.layers};
    if (CheckVk(vkCreateImageView(vk, &viewInfo, nullptr, &out.view)) != VK_SUCCESS) {
        out.view = VK_NULL_HANDLE;
    }
    return out;
}

void DestroyOwnedImage(VkDevice device, OwnedImage& image) {
    // The view refers to the image and the image to its memory, so they go in the reverse order of
    // creation.
    Release(device, image.view, vkDestroyImageView);
    Release(device, image.image, vkDestroyImage);
    Release(device, image.memory, vkFreeMemory);
}

}  // namespace kavo::rhi
