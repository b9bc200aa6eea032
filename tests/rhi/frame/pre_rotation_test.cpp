// Pre-rotation of viewports and scissors for the four surface transforms, and
// captured pixels swizzled and turned back upright.

#include <gtest/gtest.h>

#include <vector>

#include "engine/rhi/private/frame/pre_rotation.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// Positions are given in an upright 1280x720 picture. For transform 1 the new x is 720 - 20 - 50 =
// 650 and the new y is the old x, 10, with width and height swapped. Transform 2 keeps the size
// and measures from the opposite corner: 1280 - 10 - 100 = 1170 and 650. Transform 3 takes the old
// y, 20, as x and 1170 as y.
TEST(PreRotation, ViewportAndScissorForEachTransform) {
    struct Case {
        std::uint32_t transform;
        VkViewport in;
        VkViewport out;
    };
    const Case cases[] = {
        {0, {10, 20, 100, 50, 0, 1}, {10, 20, 100, 50, 0, 1}},
        {1, {10, 20, 100, 50, 0, 1}, {650, 10, 50, 100, 0, 1}},
        {2, {10, 20, 100, 50, 0, 1}, {1170, 650, 100, 50, 0, 1}},
        {3, {10, 20, 100, 50, 0.25f, 0.75f}, {20, 1170, 50, 100, 0.25f, 0.75f}},
        {1, {0, 0, 1280, 720, 0, 1}, {0, 0, 720, 1280, 0, 1}},
    };
    for (const Case& c : cases) {
        const VkViewport v = PreRotateViewportFor(c.transform, 1280, 720, c.in);
        EXPECT_FLOAT_EQ(v.x, c.out.x) << c.transform;
        EXPECT_FLOAT_EQ(v.y, c.out.y) << c.transform;
        EXPECT_FLOAT_EQ(v.width, c.out.width) << c.transform;
        EXPECT_FLOAT_EQ(v.height, c.out.height) << c.transform;
        // The depth range passes through unturned; the row with 0.25 to 0.75 would show a reset to
        // 0 and 1.
        EXPECT_FLOAT_EQ(v.minDepth, c.out.minDepth);
        EXPECT_FLOAT_EQ(v.maxDepth, c.out.maxDepth);

        // The same rectangle as a scissor must land where the viewport does, or drawing would be
        // clipped in the wrong place. The table's positions and sizes are whole numbers, so the
        // casts lose nothing.
        const VkRect2D s = PreRotateScissorFor(
            c.transform, 1280, 720,
            VkRect2D{{static_cast<std::int32_t>(c.in.x), static_cast<std::int32_t>(c.in.y)},
                     {static_cast<std::uint32_t>(c.in.width), static_cast<std::uint32_t>(c.in.height)}});
        EXPECT_EQ(s.offset.x, static_cast<std::int32_t>(c.out.x)) << c.transform;
        EXPECT_EQ(s.offset.y, static_cast<std::int32_t>(c.out.y)) << c.transform;
        EXPECT_EQ(s.extent.width, static_cast<std::uint32_t>(c.out.width)) << c.transform;
        EXPECT_EQ(s.extent.height, static_cast<std::uint32_t>(c.out.height)) << c.transform;
    }
}

TEST(PreRotation, SwizzleSwapsRedAndBlueOnlyForBgraFormats) {
    const std::vector<std::uint8_t> bgraRed = {0, 0, 255, 255, 10, 20, 30, 40};
    for (VkFormat format : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB}) {
        // The swap works in place, so each format needs its own copy; a second swap would restore
        // the input.
        std::vector<std::uint8_t> pixels = bgraRed;
        SwizzleCapturedPixels(format, pixels);
        EXPECT_EQ(pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 30, 20, 10, 40}));
    }
    std::vector<std::uint8_t> rgba = bgraRed;
    SwizzleCapturedPixels(VK_FORMAT_R8G8B8A8_UNORM, rgba);
    EXPECT_EQ(rgba, bgraRed);
}

// Pixels tagged by their upright position: value = 10 x row + column.
std::vector<std::uint8_t> Upright(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t r = 0; r < h; ++r) {
        for (std::uint32_t c = 0; c < w; ++c) {
            // Tags stay distinct up to 10 columns; 3 x 2 gives 0, 1, 2 and 10, 11, 12.
            const auto v = static_cast<std::uint8_t>(10 * r + c);
            out.insert(out.end(), {v, v, v, 255});
        }
    }
    return out;
}

TEST(PreRotation, CapturesAreTurnedBackUpright) {
    // A 3 x 2 upright picture as each rotated chain holds it.
    const std::uint32_t W = 3, H = 2;
    // 90 degrees: image 2 wide, 3 tall; upright (r, c) sits at x = H - 1 - r, y = c.
    std::vector<std::uint8_t> rotated90(W * H * 4);
    // 180 degrees keeps the 3 x 2 size; upright (r, c) sits at x = W - 1 - c, y = H - 1 - r.
    std::vector<std::uint8_t> rotated180(W * H * 4);
    // 270 degrees is 2 wide and 3 tall again, with upright (r, c) at x = r, y = W - 1 - c.
    std::vector<std::uint8_t> rotated270(W * H * 4);
    for (std::uint32_t r = 0; r < H; ++r) {
        for (std::uint32_t c = 0; c < W; ++c) {
            const auto v = static_cast<std::uint8_t>(10 * r + c);
            const std::uint8_t px[4] = {v, v, v, 255};
            // Rows of the two quarter-turned images are H pixels long, hence the factor H here and
            // W for 180 degrees. Upright (0, 0) goes to pixel 1, 5 and 4 of the three images in
            // turn.
            std::copy(px, px + 4, rotated90.begin() + ((H - 1 - r) + c * H) * 4);
            std::copy(px, px + 4, rotated180.begin() + ((W - 1 - c) + (H - 1 - r) * W) * 4);
            std::copy(px, px + 4, rotated270.begin() + (r + (W - 1 - c) * H) * 4);
        }
    }
    // The captured size comes first, swapped for a quarter turn, and the upright size last.
    const CapturedImage a = UnrotateCapturedPixels(rotated90, H, W, 1, W, H);
    EXPECT_EQ(a.width, W);
    EXPECT_EQ(a.height, H);
    EXPECT_EQ(a.rgba, Upright(W, H));
    EXPECT_EQ(UnrotateCapturedPixels(rotated180, W, H, 2, W, H).rgba, Upright(W, H));
    EXPECT_EQ(UnrotateCapturedPixels(rotated270, H, W, 3, W, H).rgba, Upright(W, H));
    EXPECT_EQ(UnrotateCapturedPixels(Upright(W, H), W, H, 0, W, H).rgba, Upright(W, H));

    // A capture whose size does not fit the transform is written as it is.
    const CapturedImage mismatch = UnrotateCapturedPixels(Upright(W, H), W, H, 1, W, H);
    // Transform 1 with a 3 x 2 upright size calls for a 2 x 3 capture, but this one is 3 x 2, so
    // its size and pixels come back unchanged.
    EXPECT_EQ(mismatch.width, W);
    EXPECT_EQ(mismatch.rgba, Upright(W, H));
}

}  // namespace
}  // namespace kavo::test
