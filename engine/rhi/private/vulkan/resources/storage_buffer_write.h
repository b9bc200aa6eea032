#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// Points one storage-buffer binding of `set` at the whole of `buffer`.
void WriteStorageBufferBinding(VkDevice device, VkDescriptorSet set, std::uint32_t binding, VkBuffer buffer);

}  // namespace kavo::rhi
