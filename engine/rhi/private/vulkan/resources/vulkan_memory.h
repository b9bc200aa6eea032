#pragma once

#include <cstdint>
#include <functional>

#include <vulkan/vulkan.h>

namespace kavo::rhi::vulkan {

/// "No memory type" as FindMemoryType returns it.
inline constexpr std::uint32_t kNoMemoryType = 0xFFFFFFFF;

/// Memory the host writes and reads directly, without flushes: staging
/// buffers, and what a device without device-local memory falls back to.
inline constexpr VkMemoryPropertyFlags kHostMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

/// The lowest memory-type index allowed by typeBits whose property flags hold
/// every bit of required; kNoMemoryType when there is none. Queries the GPU's
/// memory properties on every call.
[[nodiscard]] std::uint32_t FindMemoryType(VkPhysicalDevice gpu, std::uint32_t typeBits,
                                           VkMemoryPropertyFlags required);

/// FindMemoryType over already-read memory properties (the query-free core).
[[nodiscard]] std::uint32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t typeBits,
                                           VkMemoryPropertyFlags required);

/// A memory type to allocate from and the property flags its user should
/// assume (they decide, for instance, whether a buffer is written directly).
struct MemoryTypeChoice {
    std::uint32_t index = kNoMemoryType;
    VkMemoryPropertyFlags flags = 0;
};

/// Replaces the device's memory-type choice (tests use it to exercise paths
/// the real device cannot show, such as staged writes on unified memory).
using MemoryTypeChooser = std::function<MemoryTypeChoice(std::uint32_t typeBits, VkMemoryPropertyFlags required)>;

}  // namespace kavo::rhi::vulkan
