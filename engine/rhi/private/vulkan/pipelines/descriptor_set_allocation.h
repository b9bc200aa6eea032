#pragma once

#include <functional>
#include <source_location>

#include <vulkan/vulkan.h>

namespace kavo::rhi::vulkan {

/// One set of `layout` through `allocateSets`, an allocator that picks the
/// pool itself (the renderer's main pool, then overflow pools). Null without
/// a layout or an allocator, and on failure, which is logged as from `where`,
/// the caller.
[[nodiscard]] VkDescriptorSet AllocateOneDescriptorSet(
    const std::function<VkResult(const VkDescriptorSetAllocateInfo&, VkDescriptorSet*)>& allocateSets,
    VkDescriptorSetLayout layout, std::source_location where = std::source_location::current());

}  // namespace kavo::rhi::vulkan
