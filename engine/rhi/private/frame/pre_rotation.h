#pragma once

// Mapping between the upright (logical) window space and the images of a
// pre-rotated swap chain: rectangles into the image, captured pixels back out.

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// Quarter turns of a swap chain's surface transform: 0 identity, 1 = 90,
/// 2 = 180, 3 = 270 degrees.
using SurfaceQuarterTurns = std::uint32_t;

/// A viewport given in the logical extent (W, H) mapped into the image of a
/// chain presenting with the transform; depth range unchanged.
[[nodiscard]] VkViewport PreRotateViewportFor(SurfaceQuarterTurns transform, std::uint32_t logicalWidth,
                                              std::uint32_t logicalHeight, const VkViewport& v);
/// The same mapping on an integer rectangle.
[[nodiscard]] VkRect2D PreRotateScissorFor(SurfaceQuarterTurns transform, std::uint32_t logicalWidth,
                                           std::uint32_t logicalHeight, const VkRect2D& s);

/// Captured swap-chain pixels turned into the upright RGBA image to write.
struct CapturedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width x height x 4, rows top to bottom
};

/// Swaps blue and red in place for the B8G8R8A8 formats; other formats stay.
void SwizzleCapturedPixels(VkFormat format, std::vector<std::uint8_t>& pixels);

/// Builds the upright image of the logical extent from a capture of the
/// swap-chain image (imageWidth x imageHeight, 4 bytes per pixel). With the
/// identity transform, or when the image extent does not fit the transform
/// and logical extent, the capture is returned as it is.
[[nodiscard]] CapturedImage UnrotateCapturedPixels(std::vector<std::uint8_t> pixels, std::uint32_t imageWidth,
                                                   std::uint32_t imageHeight, SurfaceQuarterTurns transform,
                                                   std::uint32_t logicalWidth, std::uint32_t logicalHeight);

}  // namespace kavo::rhi
