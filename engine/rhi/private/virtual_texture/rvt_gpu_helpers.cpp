/*
 * Makes and releases buffers whose memory the CPU can write through a pointer that stays mapped.
 * Creation runs in Vulkan's required order: buffer, memory requirements, allocation, bind, map.
 * Once the buffer exists, a failed step hands the partly filled record to the destroy function,
 * which releases just the handles that are set, so callers get either a complete buffer or an
 * empty record.
 */
#include "engine/rhi/private/virtual_texture/rvt_gpu_helpers.h"

#include <cstring>

#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"

namespace kavo::rhi {

MappedHostBuffer CreateMappedHostBuffer(vulkan::VulkanDevice& device, VkDeviceSize size, VkBufferUsageFlags usage) {
    const VkDevice vkDevice = device.GetDevice();
    MappedHostBuffer out;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vulkan::CheckVk(vkCreateBuffer(vkDevice, &info, nullptr, &out.buffer)) != VK_SUCCESS) {
        return MappedHostBuffer{};
    }
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(vkDevice, out.buffer, &requirements);
    // The type must be one this buffer accepts and also host-visible and coherent, so CPU writes
    // need no explicit flush.
    const std::uint32_t type =
        vulkan::FindMemoryType(device.GetPhysicalDevice(), requirements.memoryTypeBits,
                               VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = type;
    if (type == vulkan::kNoMemoryType ||
        vulkan::CheckVk(vkAllocateMemory(vkDevice, &allocate, nullptr, &out.memory)) != VK_SUCCESS) {
        // The handle is reset so the clean-up below frees no memory that was never allocated.
        out.memory = VK_NULL_HANDLE;
        DestroyMappedHostBuffer(vkDevice, out);
        return out;
    }
    if (vulkan::CheckVk(vkBindBufferMemory(vkDevice, out.buffer, out.memory, 0)) != VK_SUCCESS ||
        vulkan::CheckVk(vkMapMemory(vkDevice, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped)) != VK_SUCCESS) {
        // A non-null pointer would make the clean-up unmap memory that was never mapped.
        out.mapped = nullptr;
        DestroyMappedHostBuffer(vkDevice, out);
        return out;
    }
    // Clears the requested size, not the allocation, which may be larger.
    std::memset(out.mapped, 0, static_cast<std::size_t>(size));
    out.size = size;
    return out;
}

void DestroyMappedHostBuffer(VkDevice device, MappedHostBuffer& buffer) {
    if (buffer.mapped != nullptr) {
        vkUnmapMemory(device, buffer.memory);
    }
    if (buffer.buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(device, buffer.buffer, nullptr);
    }
    if (buffer.memory != VK_NULL_HANDLE) {
        vkFreeMemory(device, buffer.memory, nullptr);
    }
    // Resetting the record makes a second call do nothing.
    buffer = MappedHostBuffer{};
}

}  // namespace kavo::rhi
