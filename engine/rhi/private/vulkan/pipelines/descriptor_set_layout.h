#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <span>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// A set layout over `bindings`, checked through CheckVk (a failure is logged
/// at `where`, the caller's line, as if it had made the call itself). Null on
/// failure.
[[nodiscard]] VkDescriptorSetLayout CreateDescriptorSetLayout(
    VkDevice device, std::span<const VkDescriptorSetLayoutBinding> bindings,
    std::source_location where = std::source_location::current());

/// A set layout of one descriptor per binding, bindings numbered from 0 in
/// the order of `types`, all visible to `stages`. Null (logged) on failure.
[[nodiscard]] VkDescriptorSetLayout CreateEffectSetLayout(VkDevice device,
                                                          std::initializer_list<VkDescriptorType> types,
                                                          VkShaderStageFlags stages,
                                                          std::source_location where = std::source_location::current());

/// A set layout of `bindingCount` bindings numbered from 0, each one
/// descriptor of `type` visible to `stages`. Null (logged) on failure.
[[nodiscard]] VkDescriptorSetLayout CreateSameTypeSetLayout(
    VkDevice device, VkDescriptorType type, std::uint32_t bindingCount, VkShaderStageFlags stages,
    std::source_location where = std::source_location::current());

}  // namespace kavo::rhi
