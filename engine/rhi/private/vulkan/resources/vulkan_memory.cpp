/*
 * Finds the first memory type that a resource allows and that has the wanted properties; the
 * GPU-handle overload only fetches the table and forwards.
 */
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"

namespace kavo::rhi::vulkan {

std::uint32_t FindMemoryType(VkPhysicalDevice gpu, std::uint32_t typeBits, VkMemoryPropertyFlags required) {
    VkPhysicalDeviceMemoryProperties properties{};
    vkGetPhysicalDeviceMemoryProperties(gpu, &properties);
    return FindMemoryType(properties, typeBits, required);
}

std::uint32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t typeBits,
                             VkMemoryPropertyFlags required) {
    // The mask has 32 bits, and shifting 1u by 32 would be undefined.
    for (std::uint32_t i = 0; i < properties.memoryTypeCount && i < 32; ++i) {
        if ((typeBits & (1u << i)) != 0 && (properties.memoryTypes[i].propertyFlags & required) == required) {
            return i;
        }
    }
    return kNoMemoryType;
}

}  // namespace kavo::rhi::vulkan
