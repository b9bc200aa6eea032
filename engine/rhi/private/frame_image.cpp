/*
 * Creates and releases single images with their memory and view, makes samplers, and runs one-off
 * command buffers to completion. CreateFrameImage works in the order Vulkan demands: image,
 * memory, binding, view. When a step fails it returns what exists so far, and DestroyFrameImage
 * accepts such a partial result. Nothing is stored here, so the caller owns each returned handle
 * and must destroy it.
 */
#include "engine/rhi/private/frame_image.h"

#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_debug_name.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_memory.h"

namespace kavo::rhi {

using vulkan::CheckVk;

FrameImage CreateFrameImage(vulkan::VulkanDevice& device, const FrameImageDesc& desc) {
    FrameImage result;
    VkDevice vk = device.GetDevice();
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = desc.type;
    info.format = desc.format;
    info.extent = {desc.width, desc.height, desc.depth};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = desc.usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (CheckVk(vkCreateImage(vk, &info, nullptr, &result.image)) != VK_SUCCESS) {
        // A failed create call leaves the output handle unspecified, so it is nulled to keep the
        // null checks in DestroyFrameImage reliable.
        result.image = VK_NULL_HANDLE;
        return result;
    }
    vulkan::SetImageDebugName(vk, result.image, desc.debugName);

    // The driver decides the size and the permitted memory types; the size can exceed width x
    // height x texel size because of tiling and alignment.
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vk, result.image, &requirements);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = vulkan::FindMemoryType(device.GetPhysicalDevice(), requirements.memoryTypeBits,
                                                      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // The index is tested first, so no allocation is tried without a suitable type. The image is
    // returned without memory or view, since a view needs an image with bound memory.
    if (allocate.memoryTypeIndex == vulkan::kNoMemoryType ||
        CheckVk(vkAllocateMemory(vk, &allocate, nullptr, &result.memory)) != VK_SUCCESS) {
        result.memory = VK_NULL_HANDLE;
        return result;
    }
    // Offset 0, as the allocation serves this image alone. On failure the image and memory still
    // go back to the caller to be destroyed.
    if (CheckVk(vkBindImageMemory(vk, result.image, result.memory, 0)) != VK_SUCCESS) {
        return result;
    }

    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = result.image;
    view.viewType = desc.viewType;
    view.format = desc.format;
    // Covers the single mip and layer; a 3D image also has one layer, and its depth slices are all
    // reached through it.
    view.subresourceRange = {desc.aspect, 0, 1, 0, 1};
    if (CheckVk(vkCreateImageView(vk, &view, nullptr, &result.view)) != VK_SUCCESS) {
        result.view = VK_NULL_HANDLE;
    }
    return result;
}

// The GPU must be done with the image before this call, as nothing here waits. Since the handles
// are cleared, calling it again does nothing.
void DestroyFrameImage(VkDevice device, FrameImage& image) {
    if (image.view != VK_NULL_HANDLE) {
        vkDestroyImageView(device, image.view, nullptr);
        image.view = VK_NULL_HANDLE;
    }
    if (image.image != VK_NULL_HANDLE) {
        vkDestroyImage(device, image.image, nullptr);
        image.image = VK_NULL_HANDLE;
    }
    if (image.memory != VK_NULL_HANDLE) {
        vkFreeMemory(device, image.memory, nullptr);
        image.memory = VK_NULL_HANDLE;
    }
}

// Blocks the calling thread until the graphics queue is idle, including work submitted there
// earlier, so it suits setup rather than per-frame use. The callback runs before this returns, so
// it may capture locals by reference.
void SubmitOneShot(vulkan::VulkanDevice& device, const std::function<void(VkCommandBuffer)>& record) {
    VkDevice vk = device.GetDevice();
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    poolInfo.queueFamilyIndex = device.GetGraphicsFamily();
    VkCommandPool pool = VK_NULL_HANDLE;
    if (CheckVk(vkCreateCommandPool(vk, &poolInfo, nullptr, &pool)) != VK_SUCCESS) {
        return;
    }
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    if (CheckVk(vkAllocateCommandBuffers(vk, &allocate, &commandBuffer)) == VK_SUCCESS) {
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        CheckVk(vkBeginCommandBuffer(commandBuffer, &begin));
        record(commandBuffer);
        CheckVk(vkEndCommandBuffer(commandBuffer));
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commandBuffer;
        CheckVk(vkQueueSubmit(device.GetGraphicsQueue(), 1, &submit, VK_NULL_HANDLE));
        // The pool below must not be destroyed while its command buffer is still executing; this
        // wait takes the place of a fence.
        CheckVk(vkQueueWaitIdle(device.GetGraphicsQueue()));
    }
    // Destroying the pool also frees the command buffer, and this line is reached when the
    // allocation failed too.
    vkDestroyCommandPool(vk, pool, nullptr);
}

// The caller owns the sampler; null means creation failed. U and V share one address mode, while W
// has its own and matters only for 3D images.
VkSampler CreateFrameSampler(VkDevice device, bool linear, VkSamplerAddressMode addressUV,
                             VkSamplerAddressMode addressW, float maxLod) {
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = info.magFilter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = addressUV;
    info.addressModeV = addressUV;
    info.addressModeW = addressW;
    info.minLod = 0.0f;
    info.maxLod = maxLod;
    info.anisotropyEnable = VK_FALSE;
    info.compareEnable = VK_FALSE;
    VkSampler sampler = VK_NULL_HANDLE;
    if (vulkan::CheckVk(vkCreateSampler(device, &info, nullptr, &sampler)) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return sampler;
}

}  // namespace kavo::rhi
