#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

struct RendererVulkanObjects;

/// One set of `layout` through the renderer's set allocator (the main pool,
/// then overflow pools). Null (logged) on failure or without a layout.
[[nodiscard]] VkDescriptorSet AllocateEffectDescriptorSet(RendererVulkanObjects& vk, VkDescriptorSetLayout layout);

/// Points one binding of `set` at an image: a storage image when `sampler`
/// is null, else a combined image sampler. Nothing for a null set or view.
void WriteEffectImage(VkDevice device, VkDescriptorSet set, std::uint32_t binding, VkImageView view,
                      VkSampler sampler, VkImageLayout layout);

}  // namespace kavo::rhi
