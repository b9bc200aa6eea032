#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
}

/// What an effect family is made from instead of the whole renderer: the
/// device, the renderer's shader code and its effect descriptor pools.
struct FramePassSetup {
    vulkan::VulkanDevice& device;
    /// The words of one of the renderer's shader files ("bloom.frag"),
    /// reloaded code included; empty for a name that is no shader of it.
    std::function<std::span<const std::uint32_t>(std::string_view)> shaderCode;
    /// One set of the layout from the renderer's effect pools, and the pool
    /// it came from for its release; false (logged) on failure.
    std::function<bool(VkDescriptorSetLayout, VkDescriptorSet&, VkDescriptorPool&)> allocateSet;
};

}  // namespace kavo::rhi
