/*
 * Decides the settings of a swap chain and when an existing one should look at its surface again.
 * ChooseExtent gives a logical size and ChooseTransform a pre-transform; ImageExtentFor combines
 * such a pair into the size of the images. Later, IsSuboptimalCheckDue spaces out the surface
 * checks, and SurfaceTransformChanged compares fresh capabilities with the transform the chain was
 * built with.
 */
#include "engine/rhi/private/vulkan/device/swapchain_policy.h"

#include <algorithm>

namespace kavo::rhi::vulkan {

VkSurfaceFormatKHR ChooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats) {
    if (formats.empty()) {
        // Returned early because front() on an empty vector is undefined behaviour.
        return VkSurfaceFormatKHR{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    }
    VkSurfaceFormatKHR chosen = formats.front();
    for (const VkSurfaceFormatKHR& format : formats) {
        if (format.format == VK_FORMAT_B8G8R8A8_SRGB && format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            chosen = format;
            break;
        }
    }
    // An sRGB first entry in an extended colour space is kept as it is: it
    // already encodes the output correctly.
    if (chosen.format != VK_FORMAT_B8G8R8A8_SRGB) {
        // Here chosen is still the first reported pair, and it stays so if this search finds
        // nothing.
        for (const VkSurfaceFormatKHR& format : formats) {
            if (format.format == VK_FORMAT_B8G8R8A8_UNORM) {
                chosen = format;
                break;
            }
        }
    }
    return chosen;
}

VkPresentModeKHR ChoosePresentMode(const std::vector<VkPresentModeKHR>& modes) {
    return std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end()
               ? VK_PRESENT_MODE_MAILBOX_KHR
               : VK_PRESENT_MODE_FIFO_KHR;
}

VkExtent2D ChooseExtent(const VkSurfaceCapabilitiesKHR& caps, std::uint32_t width, std::uint32_t height) {
    // Testing the width is enough, because Vulkan sets width and height to this special value
    // together.
    if (caps.currentExtent.width != 0xFFFFFFFFu) {
        return caps.currentExtent;
    }
    // Clamp by hand: std::clamp is undefined when a surface reports min > max.
    const auto clampTo = [](std::uint32_t value, std::uint32_t low, std::uint32_t high) {
        // The minimum wins when the limits conflict: value 6 with low 8 and high 4 becomes 4, then
        // 8.
        return std::max(low, std::min(value, high));
    };
    return VkExtent2D{clampTo(width, caps.minImageExtent.width, caps.maxImageExtent.width),
                      clampTo(height, caps.minImageExtent.height, caps.maxImageExtent.height)};
}

bool IsRotationOrIdentity(VkSurfaceTransformFlagBitsKHR transform) {
    return transform == VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR || transform == VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR ||
           transform == VK_SURFACE_TRANSFORM_ROTATE_180_BIT_KHR || transform == VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR;
}

VkSurfaceTransformFlagBitsKHR ChooseTransform(const VkSurfaceCapabilitiesKHR& caps, bool preRotate) {
    const VkSurfaceTransformFlagBitsKHR current = caps.currentTransform;
    if (preRotate && IsRotationOrIdentity(current) && (caps.supportedTransforms & current) != 0) {
        return current;
    }
    // Reached with pre-rotation off, or with a current transform that is mirrored or unsupported.
    // Vulkan accepts only a supported pre-transform, so identity cannot be used when its bit is
    // missing.
    if ((caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) == 0) {
        return current;
    }
    return VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
}

VkExtent2D ImageExtentFor(VkExtent2D extent, VkSurfaceTransformFlagBitsKHR transform) {
    // A 1080x2400 extent becomes 2400x1080 for a quarter turn either way; a half turn keeps the
    // sides as they are.
    if (transform == VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR || transform == VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR) {
        return VkExtent2D{extent.height, extent.width};
    }
    return extent;
}

std::uint32_t ChooseImageCount(const VkSurfaceCapabilitiesKHR& caps) {
    std::uint32_t count = caps.minImageCount + 1;
    // A maximum of 0 means no limit in Vulkan, so it must not lower the count. Minimum 2 with
    // maximum 2 gives 2; minimum 2 with maximum 0 gives 3.
    if (caps.maxImageCount != 0 && count > caps.maxImageCount) {
        count = caps.maxImageCount;
    }
    return count;
}

std::uint32_t TransformQuarterTurns(VkSurfaceTransformFlagBitsKHR transform) {
    switch (transform) {
        case VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR:
            return 1;
        case VK_SURFACE_TRANSFORM_ROTATE_180_BIT_KHR:
            return 2;
        case VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR:
            return 3;
        default:
            return 0;
    }
}

const char* TransformName(VkSurfaceTransformFlagBitsKHR transform) {
    switch (transform) {
        case VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR:
            return "identity";
        case VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR:
            return "rotate90";
        case VK_SURFACE_TRANSFORM_ROTATE_180_BIT_KHR:
            return "rotate180";
        case VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR:
            return "rotate270";
        default:
            return "other";
    }
}

bool IsSuboptimalCheckDue(std::uint32_t suboptimalCount) {
    // Due at counts 1, 31, 61 and so on: for 31, 30 % 30 is 0. Zero is ruled out before the
    // unsigned subtraction, which would wrap.
    return suboptimalCount != 0 && (suboptimalCount - 1) % 30 == 0;
}

bool SurfaceTransformChanged(const VkSurfaceCapabilitiesKHR& caps, VkSurfaceTransformFlagBitsKHR chainTransform) {
    const VkSurfaceTransformFlagBitsKHR current = caps.currentTransform;
    // The first two tests match those ChooseTransform uses to adopt the current transform with
    // preRotate on. A chain rebuilt that way then equals current, and this returns false until the
    // surface turns again.
    return IsRotationOrIdentity(current) && (caps.supportedTransforms & current) != 0 && current != chainTransform;
}

}  // namespace kavo::rhi::vulkan
