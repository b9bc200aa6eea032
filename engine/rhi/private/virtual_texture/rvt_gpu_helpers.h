#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

// The virtual texture's images move between layouts with RecordColorImageBarrier.
#include "engine/rhi/private/vulkan/commands/image_barrier.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
}

/// A host-visible, coherent buffer mapped for its whole life.
struct MappedHostBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    VkDeviceSize size = 0;
};

/// A host-visible, coherent buffer of `size` bytes with the usage, mapped and
/// zero-filled; null handles (nothing left behind) when a step fails.
[[nodiscard]] MappedHostBuffer CreateMappedHostBuffer(vulkan::VulkanDevice& device, VkDeviceSize size,
                                                      VkBufferUsageFlags usage);
/// Unmaps and releases what exists; safe on an empty record.
void DestroyMappedHostBuffer(VkDevice device, MappedHostBuffer& buffer);

/// The page-table entry of a page in a slot: slot column and row of an atlas
/// `slotsPerRow` slots wide, the mip, and 255 in the top byte (mapped).
[[nodiscard]] constexpr std::uint32_t MakeRVTPageTableEntry(std::uint32_t slot, std::uint32_t mip,
                                                            std::uint32_t slotsPerRow) {
    return (slot % slotsPerRow) | ((slot / slotsPerRow) << 8) | ((mip & 0xFFu) << 16) | (0xFFu << 24);
}

}  // namespace kavo::rhi
