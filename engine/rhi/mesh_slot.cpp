/*
 * Decides whether a mesh upload still fits behind the used part of the megabuffers, and holds the
 * mesh slot's special members.
 */
#include "engine/rhi/mesh_slot.h"

#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi {

// Defined here because destroying the unique_ptr members needs the complete VulkanBuffer type.
MeshSlot::MeshSlot() = default;
MeshSlot::~MeshSlot() = default;

MegabufferPlacement PlaceInMegabuffers(std::uint32_t verticesUsed, std::uint32_t indicesUsed,
                                       std::uint32_t vertexCapacity, std::uint32_t indexCapacity,
                                       std::uint32_t vertexCount, std::uint32_t indexCount) {
    // 64-bit sums: a huge count must not wrap around into "fits".
    const std::uint64_t vertexEnd = static_cast<std::uint64_t>(verticesUsed) + vertexCount;
    const std::uint64_t indexEnd = static_cast<std::uint64_t>(indicesUsed) + indexCount;
    if (vertexEnd > vertexCapacity || indexEnd > indexCapacity) {
        // Both ranges fit or neither is placed; the zero bases mean nothing then.
        return {};
    }
    return {true, verticesUsed, indicesUsed};
}

}  // namespace kavo::rhi
