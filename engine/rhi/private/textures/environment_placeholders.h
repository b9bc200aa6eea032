#pragma once

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/owned_image.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
}

/// 1x1 images of each image type the environment sets bind at 4 to 11, so a
/// set never holds an unwritten descriptor while an effect's owner has not
/// stored its image yet. Made once, independent of the frame size.
struct EnvironmentPlaceholders {
    OwnedImage flat;     // 2D RGBA16F (0, 0, 0, 1): bindings 4, 7, 8 and 11
    OwnedImage volume;   // 3D RGBA16F, every channel kEmptyFieldDistance: bindings 5 and 6
    OwnedImage layered;  // 2D array of one layer, RGBA16F (0, 0, 0, 1): binding 9
    OwnedImage ids;      // 2D R32_UINT 0 (no meshlet): binding 10
    VkSampler linear = VK_NULL_HANDLE;
    VkSampler nearest = VK_NULL_HANDLE;  // integer images cannot be filtered linearly
};

/// The distance the placeholder distance fields report everywhere: far enough
/// that a march through them misses and an inset shows empty space.
inline constexpr float kEmptyFieldDistance = 1000.0f;

/// Makes a one-level image as `desc` says (its usage must include transfer
/// destination), clears it to `value` and leaves it shader-readable.
[[nodiscard]] OwnedImage CreateClearedImage(vulkan::VulkanDevice& device, const OwnedImageDesc& desc,
                                            const VkClearColorValue& value);

/// Makes the placeholders that do not exist yet; false when one is missing
/// afterwards (each failing call is logged).
[[nodiscard]] bool CreateEnvironmentPlaceholders(vulkan::VulkanDevice& device, EnvironmentPlaceholders& placeholders);

/// Destroys what exists and nulls it.
void DestroyEnvironmentPlaceholders(VkDevice device, EnvironmentPlaceholders& placeholders);

/// Writes the placeholder of its type into bindings 4 to 11 of the set (all
/// of binding 5's descriptors); the effects' writers replace them later.
void WriteEnvironmentPlaceholders(VkDevice device, const EnvironmentPlaceholders& placeholders, VkDescriptorSet set);

}  // namespace kavo::rhi
