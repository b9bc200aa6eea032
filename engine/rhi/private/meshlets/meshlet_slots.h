#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/meshes/meshlet_builder.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

/// The renderer's mesh slots (Renderer::kMeshSlotCount).
inline constexpr std::uint32_t kMeshletSlotCount = 569;

/// Per mesh slot: the eight meshlet storage buffers (bindings 0..7) and the
/// slot's meshlet set once the mesh-shader pipeline exists.
struct MeshletGPUBuffers {
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, 8> buffers;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

/// The mesh slots as the meshlet passes see them: each slot's meshlets and
/// its buffers with their set, one element per slot. The slots stay the
/// renderer's (the mesh upload fills them); the passes only write the sets.
struct MeshletSlots {
    std::span<const MeshletData> data;
    std::span<MeshletGPUBuffers> buffers;
};

}  // namespace kavo::rhi
