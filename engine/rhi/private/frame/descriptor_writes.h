#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// Points one combined image-sampler binding of `set` at `view`.
void WriteImageBinding(VkDevice device, VkDescriptorSet set, std::uint32_t binding, VkImageView view, VkSampler sampler,
                       VkImageLayout layout);

/// Points a combined image-sampler binding of `set` at `images`, one per
/// array element from element 0.
void WriteImageArrayBinding(VkDevice device, VkDescriptorSet set, std::uint32_t binding,
                            const std::vector<VkDescriptorImageInfo>& images);

/// Points one storage-image binding of `set` at `view`, which the shader
/// reads and writes in the general layout.
void WriteStorageImageBinding(VkDevice device, VkDescriptorSet set, std::uint32_t binding, VkImageView view);

/// Points one acceleration-structure binding of `set` at `tlas`.
void WriteAccelerationStructureBinding(VkDevice device, VkDescriptorSet set, std::uint32_t binding,
                                       VkAccelerationStructureKHR tlas);

/// Returns `set` to the shared `pool` it came from (when both exist) and
/// clears the handle; the pool stays, other sets still live in it.
void FreeDescriptorSet(VkDevice device, VkDescriptorPool pool, VkDescriptorSet& set);

/// An effect's set together with the pool it was allocated from: frees the
/// set and forgets both, so a later destroy does nothing.
void FreeEffectSet(VkDevice device, VkDescriptorPool& pool, VkDescriptorSet& set);

}  // namespace kavo::rhi
