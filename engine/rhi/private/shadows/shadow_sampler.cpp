/*
 * Settles how shadow maps are sampled: the device's features for D32_SFLOAT pick the filter, and
 * the filter goes into the create info a caller makes its sampler from.
 */
#include "engine/rhi/private/shadows/shadow_sampler.h"

namespace kavo::rhi {

VkFilter ChooseShadowSamplerFilter(VkFormatFeatureFlags optimalTilingFeatures) {
    return (optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0 ? VK_FILTER_LINEAR
                                                                                            : VK_FILTER_NEAREST;
}

VkSamplerCreateInfo MakeShadowSamplerInfo(VkFilter filter) {
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = filter;
    info.minFilter = filter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    // Reads outside the map give 1.0, the same value the spot atlas is cleared to, so nothing
    // beyond the edge counts as nearer than the far plane.
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    info.minLod = 0.0f;
    info.maxLod = 1.0f;
    info.anisotropyEnable = VK_FALSE;
    info.maxAnisotropy = 1.0f;
    info.compareEnable = VK_FALSE;
    // Has no effect while compareEnable is false.
    info.compareOp = VK_COMPARE_OP_ALWAYS;
    return info;
}

VkFilter QueryShadowSamplerFilter(VkPhysicalDevice gpu) {
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(gpu, VK_FORMAT_D32_SFLOAT, &properties);
    return ChooseShadowSamplerFilter(properties.optimalTilingFeatures);
}

}  // namespace kavo::rhi
