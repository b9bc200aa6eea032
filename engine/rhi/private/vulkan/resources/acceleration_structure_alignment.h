#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// The device's alignment for acceleration-structure build scratch
/// addresses; at least 1, so callers may round up by it unconditionally.
[[nodiscard]] std::uint64_t ScratchOffsetAlignment(VkPhysicalDevice gpu);

}  // namespace kavo::rhi
