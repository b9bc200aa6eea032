#pragma once

#include <cstdint>
#include <functional>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
}

/// The first level and layer of a colour image, the whole of most effect images.
inline constexpr VkImageSubresourceRange kColorLevel0Range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

/// Records work into a one-time command buffer from a transient pool on the
/// graphics family, submits it without fence, waits for the queue and
/// destroys the pool.
void SubmitOneShot(vulkan::VulkanDevice& device, const std::function<void(VkCommandBuffer)>& record);

/// A sampler; linear or nearest for min and mag, nearest mips, the given
/// address modes, LOD 0..maxLod, no anisotropy or compare.
[[nodiscard]] VkSampler CreateFrameSampler(VkDevice device, bool linear, VkSamplerAddressMode addressUV,
                                           VkSamplerAddressMode addressW, float maxLod);

}  // namespace kavo::rhi
