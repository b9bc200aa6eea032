#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

namespace kavo::rhi::vulkan {

/// The choices a swap chain makes from what the surface reports. Pure
/// functions over plain Vulkan records, so they can be checked against any
/// surface, real or made up.

/// The (format, colour space) pair to create images in: the first
/// (B8G8R8A8_SRGB, SRGB_NONLINEAR) pair; else, when the first reported format
/// is not already B8G8R8A8_SRGB, the first B8G8R8A8_UNORM in any colour
/// space; else the first reported pair. An empty list gives UNDEFINED.
[[nodiscard]] VkSurfaceFormatKHR ChooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats);

/// MAILBOX when reported (no tearing, lowest latency), else FIFO, which every
/// surface supports.
[[nodiscard]] VkPresentModeKHR ChoosePresentMode(const std::vector<VkPresentModeKHR>& modes);

/// The logical output size: the requested size clamped to the surface's
/// limits when the surface lets the swap chain decide (current width
/// 0xFFFFFFFF), else the surface's current extent.
[[nodiscard]] VkExtent2D ChooseExtent(const VkSurfaceCapabilitiesKHR& caps, std::uint32_t width, std::uint32_t height);

/// True for identity and the three quarter-turn rotations.
[[nodiscard]] bool IsRotationOrIdentity(VkSurfaceTransformFlagBitsKHR transform);

/// The pre-transform of the chain: the surface's current rotation when
/// pre-rotation is on and the surface supports it; the current transform
/// anyway when the surface cannot present unrotated; identity otherwise.
[[nodiscard]] VkSurfaceTransformFlagBitsKHR ChooseTransform(const VkSurfaceCapabilitiesKHR& caps, bool preRotate);

/// The image size for a logical extent: width and height exchanged for a 90
/// or 270 degree rotation.
[[nodiscard]] VkExtent2D ImageExtentFor(VkExtent2D extent, VkSurfaceTransformFlagBitsKHR transform);

/// Minimum image count plus one, lowered to the maximum when there is one.
[[nodiscard]] std::uint32_t ChooseImageCount(const VkSurfaceCapabilitiesKHR& caps);

/// Quarter turns of a transform: 1, 2, 3 for the rotations, 0 for anything else.
[[nodiscard]] std::uint32_t TransformQuarterTurns(VkSurfaceTransformFlagBitsKHR transform);

/// The transform's name in log lines: "identity", "rotate90", "rotate180",
/// "rotate270" or "other".
[[nodiscard]] const char* TransformName(VkSurfaceTransformFlagBitsKHR transform);

/// Whether a suboptimal present (the counter already counts it) should check
/// the surface again: the first one and every 30th after it.
[[nodiscard]] bool IsSuboptimalCheckDue(std::uint32_t suboptimalCount);

/// Whether the surface's current transform asks for a new chain: a rotation
/// or identity that the surface supports and the chain does not use.
[[nodiscard]] bool SurfaceTransformChanged(const VkSurfaceCapabilitiesKHR& caps,
                                           VkSurfaceTransformFlagBitsKHR chainTransform);

}  // namespace kavo::rhi::vulkan
