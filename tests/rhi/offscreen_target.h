/*
 * Creates an image, binds memory to it and then makes a view, each step using the handles from the
 * steps before. If an image, memory or view creation fails, `ok` stays false, so a test checks it
 * before using the handles. The target keeps a reference to the device and uses it again in the
 * destructor, so the device must outlive the target.
 */
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"

namespace kavo::test {

/// A colour image of the test's own to draw into and copy out of, with its
/// memory and view, for tests that record rendering without a swapchain.
/// `ok` says whether every part was made.
class OffscreenTarget {
public:
    OffscreenTarget(rhi::vulkan::VulkanDevice& device, VkFormat format, std::uint32_t width, std::uint32_t height)
        : m_device(device) {
        const VkDevice vk = device.GetDevice();
        VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = format;
        info.extent = {width, height, 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        // Tiling and initial layout stay at their zero values, optimal and undefined, so a test
        // must transition the image before rendering and read it through a copy.
        info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        if (vkCreateImage(vk, &info, nullptr, &image) != VK_SUCCESS) {
            return;
        }
        VkMemoryRequirements requirements{};
        vkGetImageMemoryRequirements(vk, image, &requirements);
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex =
            rhi::vulkan::FindMemoryType(device.GetPhysicalDevice(), requirements.memoryTypeBits, 0);
        if (vkAllocateMemory(vk, &allocate, nullptr, &memory) != VK_SUCCESS) {
            return;
        }
        // Vulkan wants an image bound to memory before a view of it is created.
        vkBindImageMemory(vk, image, memory, 0);
        VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        viewInfo.image = image;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = format;
        viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        ok = vkCreateImageView(vk, &viewInfo, nullptr, &view) == VK_SUCCESS;
    }
    // Also runs after a constructor that returned early: Vulkan ignores null handles in these
    // calls. The GPU must have finished with the image by then.
    ~OffscreenTarget() {
        const VkDevice vk = m_device.GetDevice();
        vkDestroyImageView(vk, view, nullptr);
        vkDestroyImage(vk, image, nullptr);
        vkFreeMemory(vk, memory, nullptr);
    }
    // A copy would destroy the same handles a second time.
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    bool ok = false;

private:
    rhi::vulkan::VulkanDevice& m_device;
};

}  // namespace kavo::test
