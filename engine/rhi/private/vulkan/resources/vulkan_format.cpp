/*
 * Converts formats and image layouts between the engine's enums and Vulkan's through two tables
 * whose position is the engine enum's value. Going to Vulkan is an index lookup; coming back is a
 * search of the same format table, so the table order must match the enum order.
 */
#include "engine/rhi/private/vulkan/resources/vulkan_format.h"

#include <array>
#include <cstdint>

namespace kavo::rhi::vulkan {
namespace {

// Indexed by the RHI format value.
constexpr std::array<VkFormat, 25> kFormats = {
    VK_FORMAT_UNDEFINED,
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_R8G8B8A8_SRGB,
    VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_B8G8R8A8_SRGB,
    VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R32G32B32_SFLOAT,
    VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32_UINT,
    VK_FORMAT_R32G32B32A32_UINT,
    VK_FORMAT_D32_SFLOAT,
    VK_FORMAT_D24_UNORM_S8_UINT,
    VK_FORMAT_BC7_UNORM_BLOCK,
    VK_FORMAT_BC7_SRGB_BLOCK,
    VK_FORMAT_ASTC_4x4_UNORM_BLOCK,
    VK_FORMAT_ASTC_4x4_SRGB_BLOCK,
    VK_FORMAT_ASTC_6x6_UNORM_BLOCK,
    VK_FORMAT_ASTC_6x6_SRGB_BLOCK,
    VK_FORMAT_ASTC_8x8_UNORM_BLOCK,
    VK_FORMAT_ASTC_8x8_SRGB_BLOCK,
    VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK,
    VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK,
};

// Indexed by the RHI layout value, so reordering or inserting an entry changes what every later
// value means.
constexpr std::array<VkImageLayout, 8> kLayouts = {
    VK_IMAGE_LAYOUT_UNDEFINED,
    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
    VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
    VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
    VK_IMAGE_LAYOUT_GENERAL,
};

}  // namespace

VkFormat ToVkFormat(Format format) {
    // The unsigned cast turns a negative value into a huge index, so one comparison rejects both
    // ends.
    const auto index = static_cast<std::uint32_t>(format);
    return index < kFormats.size() ? kFormats[index] : VK_FORMAT_UNDEFINED;
}

Format FromVkFormat(VkFormat format) {
    // These two sit in the table at 8 and 11 and would be found by the search, so they are turned
    // away first.
    if (format == VK_FORMAT_UNDEFINED || format == VK_FORMAT_R16G16_SFLOAT || format == VK_FORMAT_R32_UINT) {
        return Format::Undefined;
    }
    // Starts at 1 because entry 0 is UNDEFINED; VK_FORMAT_B8G8R8A8_SRGB, for example, matches at i
    // = 4.
    for (std::uint32_t i = 1; i < kFormats.size(); ++i) {
        if (kFormats[i] == format) {
            return static_cast<Format>(i);
        }
    }
    return Format::Undefined;
}

VkImageLayout ToVkImageLayout(ImageLayout layout) {
    const auto index = static_cast<std::uint32_t>(layout);
    return index < kLayouts.size() ? kLayouts[index] : VK_IMAGE_LAYOUT_UNDEFINED;
}

}  // namespace kavo::rhi::vulkan
