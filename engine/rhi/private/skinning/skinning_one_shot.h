#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/skinning/skinned_mesh_entry.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

/// Skins one entry outside any frame and blocks until it is done: a command
/// pool on the given family, one dispatch of the entry, a barrier that makes
/// the megabuffer's new vertices visible to the host, a submit to the given
/// queue with its own fence, an unbounded wait. When the pool cannot be made
/// nothing is recorded or submitted (the caller reads what the megabuffer holds).
void SkinEntryAndWait(vulkan::VulkanDevice& device, const vulkan::VulkanComputePipeline& pipeline,
                      const SkinnedMeshEntry& entry, VkBuffer vertexMegabuffer, VkQueue queue, std::uint32_t family);

}  // namespace kavo::rhi
