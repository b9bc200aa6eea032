#pragma once

#include <vulkan/vulkan.h>

#include "engine/rhi/format.h"
#include "engine/rhi/image_layout.h"

namespace kavo::rhi::vulkan {

/// The RHI format as a Vulkan format; VK_FORMAT_UNDEFINED for 0 and unknown values.
[[nodiscard]] VkFormat ToVkFormat(Format format);

/// The inverse of ToVkFormat for the formats a swap chain may report; R16G16
/// float and R32 uint are not mapped back. Format 0 for any other format.
[[nodiscard]] Format FromVkFormat(VkFormat format);

/// The RHI layout as a Vulkan layout; UNDEFINED for 0 and unknown values.
[[nodiscard]] VkImageLayout ToVkImageLayout(ImageLayout layout);

}  // namespace kavo::rhi::vulkan
