/*
 * Creates a buffer, backs it with host-visible coherent memory and maps it, all in the
 * constructor. A failing step returns early and leaves mapped null, which is what Usable tests,
 * while the destructor undoes whichever steps succeeded.
 */
#include "engine/rhi/private/vulkan/resources/host_staging_buffer.h"

#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"

namespace kavo::rhi::vulkan {

HostStagingBuffer::HostStagingBuffer(VkDevice vkDevice, VkPhysicalDevice gpu, VkDeviceSize bytes,
                                     VkBufferUsageFlags usage)
    : device(vkDevice) {
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = bytes;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (CheckVk(vkCreateBuffer(device, &info, nullptr, &buffer)) != VK_SUCCESS) {
        buffer = VK_NULL_HANDLE;
        return;
    }
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device, buffer, &requirements);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    // Coherent memory spares the users of mapped any explicit flush or invalidate calls.
    allocate.memoryTypeIndex = FindMemoryType(gpu, requirements.memoryTypeBits,
                                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (allocate.memoryTypeIndex == kNoMemoryType ||
        CheckVk(vkAllocateMemory(device, &allocate, nullptr, &memory)) != VK_SUCCESS) {
        memory = VK_NULL_HANDLE;
        return;
    }
    // A failure here keeps the buffer and memory handles, so the destructor still releases them.
    if (CheckVk(vkBindBufferMemory(device, buffer, memory, 0)) != VK_SUCCESS ||
        CheckVk(vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped)) != VK_SUCCESS) {
        mapped = nullptr;
    }
}

// The buffer goes before the memory it is bound to. The GPU must have finished with both by then,
// since nothing here waits for it.
HostStagingBuffer::~HostStagingBuffer() {
    if (mapped != nullptr) {
        vkUnmapMemory(device, memory);
    }
    if (buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(device, buffer, nullptr);
    }
    if (memory != VK_NULL_HANDLE) {
        vkFreeMemory(device, memory, nullptr);
    }
}

}  // namespace kavo::rhi::vulkan
