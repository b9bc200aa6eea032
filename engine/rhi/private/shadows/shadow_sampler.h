#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// The filter the shadow samplers use for a depth format with these
/// optimal-tiling features: linear when the format supports linear filtering
/// of sampled images (Vulkan forbids it otherwise), else nearest.
[[nodiscard]] VkFilter ChooseShadowSamplerFilter(VkFormatFeatureFlags optimalTilingFeatures);

/// The shadow sampler's settings with that filter: nearest mips, clamp to an
/// opaque white border on every axis, LOD 0..1, no anisotropy and no depth
/// comparison (the shaders compare by hand). The virtual shadow map's sampler
/// uses the same settings.
[[nodiscard]] VkSamplerCreateInfo MakeShadowSamplerInfo(VkFilter filter);

/// ChooseShadowSamplerFilter for D32_SFLOAT on a physical device.
[[nodiscard]] VkFilter QueryShadowSamplerFilter(VkPhysicalDevice gpu);

}  // namespace kavo::rhi
