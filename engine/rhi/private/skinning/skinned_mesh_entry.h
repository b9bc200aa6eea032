#pragma once

#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi {

/// One mesh that GPU skinning rewrites inside the vertex megabuffer: its
/// slot, its dispatch size, its three buffers and the two sets that bind them.
/// The sets belong to the skinning descriptor pool.
struct SkinnedMeshEntry {
    std::uint32_t meshSlot = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t workgroupCount = 0;  // (vertexCount + 63) / 64
    std::uint32_t boneCount = 1;
    std::unique_ptr<vulkan::VulkanBuffer> sourceVertices;  // the mesh as registered, GPU-only
    std::unique_ptr<vulkan::VulkanBuffer> bones;           // one 4x4 matrix, host-visible
    std::unique_ptr<vulkan::VulkanBuffer> layout;          // the SkinningLayout block
    VkDescriptorSet set0 = VK_NULL_HANDLE;                 // source, bones, vertex megabuffer
    VkDescriptorSet set1 = VK_NULL_HANDLE;                 // the layout block
    bool pending = false;                                  // skin at the next frame's dispatch
};

/// Most skinned meshes the skinning descriptor pool holds sets for.
inline constexpr std::uint32_t kMaxSkinnedMeshes = 576;

}  // namespace kavo::rhi
