/*
 * Converts between the upright logical window and the turned images of the swap chain. The
 * viewport and scissor functions map rectangles into the image, while UnrotateCapturedPixels
 * applies the same pixel mapping to read a capture back upright, so a change to one case has to be
 * made in all three. Quarter turns 1 and 3 swap width and height; extents passed in as logical are
 * the upright ones. Channel order is a separate step, done by SwizzleCapturedPixels.
 */
#include "engine/rhi/private/frame/pre_rotation.h"

#include <utility>

namespace kavo::rhi {

VkViewport PreRotateViewportFor(SurfaceQuarterTurns transform, std::uint32_t logicalWidth, std::uint32_t logicalHeight,
                                const VkViewport& v) {
    const float w = static_cast<float>(logicalWidth);
    const float h = static_cast<float>(logicalHeight);
    VkViewport out = v;
    switch (transform) {
        case 1:
            // The logical bottom edge becomes the image's left edge. In a 1920x1080 window, a
            // viewport at (100, 50) of size 400x200 lands at x = 1080 - 250 = 830, y = 100, with
            // size 200x400.
            out.x = h - (v.y + v.height);
            out.y = v.x;
            out.width = v.height;
            out.height = v.width;
            break;
        case 2:
            out.x = w - (v.x + v.width);
            out.y = h - (v.y + v.height);
            break;
        case 3:
            // The logical right edge becomes the image's top edge: the same viewport of 400x200 at
            // (100, 50) lands at x = 50, y = 1920 - 500 = 1420, with size 200x400.
            out.x = v.y;
            out.y = w - (v.x + v.width);
            out.width = v.height;
            out.height = v.width;
            break;
        default:
            break;
    }
    return out;
}

VkRect2D PreRotateScissorFor(SurfaceQuarterTurns transform, std::uint32_t logicalWidth, std::uint32_t logicalHeight,
                             const VkRect2D& s) {
    // Offsets are signed and extents unsigned 32-bit, so mixing them directly would wrap; 64 bits
    // hold every sum and difference here. The results are not clamped, so a rectangle must lie
    // inside the logical extent to keep its offset from going negative.
    const std::int64_t w = logicalWidth;
    const std::int64_t h = logicalHeight;
    const std::int64_t x = s.offset.x;
    const std::int64_t y = s.offset.y;
    const std::int64_t sw = s.extent.width;
    const std::int64_t sh = s.extent.height;
    VkRect2D out = s;
    switch (transform) {
        case 1:
            out.offset = {static_cast<std::int32_t>(h - (y + sh)), static_cast<std::int32_t>(x)};
            out.extent = {s.extent.height, s.extent.width};
            break;
        case 2:
            out.offset = {static_cast<std::int32_t>(w - (x + sw)), static_cast<std::int32_t>(h - (y + sh))};
            break;
        case 3:
            out.offset = {static_cast<std::int32_t>(y), static_cast<std::int32_t>(w - (x + sw))};
            out.extent = {s.extent.height, s.extent.width};
            break;
        default:
            break;
    }
    return out;
}

void SwizzleCapturedPixels(VkFormat format, std::vector<std::uint8_t>& pixels) {
    if (format != VK_FORMAT_B8G8R8A8_UNORM && format != VK_FORMAT_B8G8R8A8_SRGB) {
        return;
    }
    // Writing the bound as i + 3 < size avoids an unsigned underflow on an empty buffer and leaves
    // an incomplete last pixel alone.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        std::swap(pixels[i], pixels[i + 2]);
    }
}

CapturedImage UnrotateCapturedPixels(std::vector<std::uint8_t> pixels, std::uint32_t imageWidth,
                                     std::uint32_t imageHeight, SurfaceQuarterTurns transform,
                                     std::uint32_t logicalWidth, std::uint32_t logicalHeight) {
    const std::uint32_t W = logicalWidth;
    const std::uint32_t H = logicalHeight;
    const bool swapped = transform == 1 || transform == 3;
    // Matching the extents and the exact byte count is what keeps every read in the loop below in
    // bounds. The cast comes first so that the product is formed in size_t and not in 32 bits.
    const bool fits = (swapped ? (imageWidth == H && imageHeight == W) : (imageWidth == W && imageHeight == H)) &&
                      pixels.size() == static_cast<std::size_t>(imageWidth) * imageHeight * 4;
    if (transform == 0 || transform > 3 || !fits) {
        // A capture that does not match the chain's transform is written as
        // it is rather than read out of bounds.
        return CapturedImage{imageWidth, imageHeight, std::move(pixels)};
    }
    CapturedImage out{W, H, std::vector<std::uint8_t>(static_cast<std::size_t>(W) * H * 4)};
    // Walks the upright output and looks up the source of each pixel, so every output pixel is
    // written exactly once.
    for (std::uint32_t r = 0; r < H; ++r) {
        for (std::uint32_t c = 0; c < W; ++c) {
            std::uint32_t x = 0;
            std::uint32_t y = 0;
            if (transform == 1) {
                // With W = 4 and H = 2 the image is 2x4: the logical top right pixel (c = 3, r =
                // 0) comes from x = 1, y = 3, which is byte (1 + 3 * 2) * 4 = 28, the last pixel
                // of the capture.
                x = H - 1 - r;
                y = c;
            } else if (transform == 2) {
                x = W - 1 - c;
                y = H - 1 - r;
            } else {
                // In the same 4x2 case the top right pixel comes from x = 0, y = 0, the first
                // pixel of the capture.
                x = r;
                y = W - 1 - c;
            }
            const std::size_t from = (static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * imageWidth) * 4;
            const std::size_t to = (static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * W) * 4;
            for (int k = 0; k < 4; ++k) {
                out.rgba[to + k] = pixels[from + k];
            }
        }
    }
    return out;
}

}  // namespace kavo::rhi
