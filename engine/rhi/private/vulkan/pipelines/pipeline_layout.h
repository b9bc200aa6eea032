#pragma once

#include <source_location>
#include <span>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// A pipeline layout over `setLayouts` (in set order) with the one push
/// constant range `push`, checked through CheckVk (a failure is logged at
/// `where`, the caller's line, as if it had made the call itself). Null on
/// failure.
[[nodiscard]] VkPipelineLayout CreatePipelineLayout(VkDevice device, std::span<const VkDescriptorSetLayout> setLayouts,
                                                    const VkPushConstantRange& push,
                                                    std::source_location where = std::source_location::current());

}  // namespace kavo::rhi
