#pragma once

#include <initializer_list>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

struct RendererVulkanObjects;

/// A set layout of one descriptor per binding, bindings numbered from 0 in
/// the order of `types`, all visible to `stages`. Null (logged) on failure.
[[nodiscard]] VkDescriptorSetLayout CreateEffectSetLayout(VkDevice device, std::initializer_list<VkDescriptorType> types,
                                                          VkShaderStageFlags stages);

/// One set of `layout` through the renderer's set allocator (the main pool,
/// then overflow pools). Null (logged) on failure or without a layout.
[[nodiscard]] VkDescriptorSet AllocateEffectDescriptorSet(RendererVulkanObjects& vk, VkDescriptorSetLayout layout);

/// Points one binding of `set` at an image: a storage image when `sampler`
/// is null, else a combined image sampler. Nothing for a null set or view.
void WriteEffectImage(VkDevice device, VkDescriptorSet set, std::uint32_t binding, VkImageView view,
                      VkSampler sampler, VkImageLayout layout);

}  // namespace kavo::rhi
