/*
 * Tests the decisions behind a swap chain as plain functions, with surface data filled in by hand
 * and no window or device. They cover format, present mode, extent, image count and transform,
 * plus the test for whether a suboptimal present calls for a look at the surface. The transform
 * feeds two further steps: its number of quarter turns, and the image extent, whose sides swap for
 * odd turns.
 */
#include "engine/rhi/private/vulkan/device/swapchain_policy.h"

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

using namespace rhi::vulkan;

constexpr VkColorSpaceKHR kSrgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
constexpr VkColorSpaceKHR kExtended = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;

TEST(SwapchainPolicy, SurfaceFormatChoice) {
    struct Case {
        const char* what;
        std::vector<VkSurfaceFormatKHR> formats;
        VkSurfaceFormatKHR expected;
    };
    // The order of preference is B8G8R8A8 sRGB, then B8G8R8A8 UNORM, then whatever came first. In
    // the first case the sRGB entry wins from index 1. An empty list gives an undefined format
    // instead of reading a first element that does not exist.
    const Case cases[] = {
        {"sRGB pair wins over an earlier UNORM",
         {{VK_FORMAT_B8G8R8A8_UNORM, kSrgb}, {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
         {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
        {"first sRGB in an extended space stays; no UNORM search",
         {{VK_FORMAT_B8G8R8A8_SRGB, kExtended}, {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
         {VK_FORMAT_B8G8R8A8_SRGB, kExtended}},
        {"UNORM in any colour space when there is no sRGB pair",
         {{VK_FORMAT_R8G8B8A8_UNORM, kSrgb}, {VK_FORMAT_B8G8R8A8_UNORM, kExtended}},
         {VK_FORMAT_B8G8R8A8_UNORM, kExtended}},
        {"neither B8G8R8A8 format: the first reported",
         {{VK_FORMAT_R16G16B16A16_SFLOAT, kExtended}, {VK_FORMAT_R8G8B8A8_SRGB, kSrgb}},
         {VK_FORMAT_R16G16B16A16_SFLOAT, kExtended}},
        {"nothing reported", {}, {VK_FORMAT_UNDEFINED, kSrgb}},
    };
    for (const Case& c : cases) {
        const VkSurfaceFormatKHR chosen = ChooseSurfaceFormat(c.formats);
        // Compared field by field because the Vulkan struct has no equality operator.
        EXPECT_EQ(chosen.format, c.expected.format) << c.what;
        EXPECT_EQ(chosen.colorSpace, c.expected.colorSpace) << c.what;
    }
}

TEST(SwapchainPolicy, PresentModeChoice) {
    EXPECT_EQ(ChoosePresentMode({VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}), VK_PRESENT_MODE_MAILBOX_KHR);
    // Immediate mode is passed over even when listed first; without mailbox the choice is FIFO.
    EXPECT_EQ(ChoosePresentMode({VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR}), VK_PRESENT_MODE_FIFO_KHR);
    // FIFO is the one mode Vulkan requires of presentable surfaces, so it can be the answer even
    // for an empty list.
    EXPECT_EQ(ChoosePresentMode({}), VK_PRESENT_MODE_FIFO_KHR);
}

// The extent limits are fixed at 16x16 and 4096x2048. The two maxima differ so that clamping
// against the wrong axis would show.
VkSurfaceCapabilitiesKHR Caps(std::uint32_t minImages, std::uint32_t maxImages, VkExtent2D current,
                              VkSurfaceTransformFlagBitsKHR transform, VkSurfaceTransformFlagsKHR supported) {
    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageCount = minImages;
    caps.maxImageCount = maxImages;
    caps.currentExtent = current;
    caps.minImageExtent = {16, 16};
    caps.maxImageExtent = {4096, 2048};
    caps.currentTransform = transform;
    caps.supportedTransforms = supported;
    return caps;
}

constexpr VkSurfaceTransformFlagBitsKHR kIdentity = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
constexpr VkSurfaceTransformFlagBitsKHR kRot90 = VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR;
constexpr VkSurfaceTransformFlagBitsKHR kRot180 = VK_SURFACE_TRANSFORM_ROTATE_180_BIT_KHR;
constexpr VkSurfaceTransformFlagBitsKHR kRot270 = VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR;
constexpr VkSurfaceTransformFlagBitsKHR kMirror = VK_SURFACE_TRANSFORM_HORIZONTAL_MIRROR_BIT_KHR;
// The value Vulkan uses for a surface that leaves its size to the swap chain.
constexpr VkExtent2D kFree{0xFFFFFFFFu, 0xFFFFFFFFu};

TEST(SwapchainPolicy, ExtentAndImageCount) {
    // The surface decides: its current extent whatever was asked.
    VkExtent2D e = ChooseExtent(Caps(2, 0, {800, 600}, kIdentity, kIdentity), 1024, 768);
    EXPECT_EQ(e.width, 800u);
    EXPECT_EQ(e.height, 600u);
    // The chain decides: the request clamped per axis.
    e = ChooseExtent(Caps(2, 0, kFree, kIdentity, kIdentity), 8, 9000);
    // A request of 8x9000 becomes 16x2048: the width is raised to the minimum while the height is
    // cut to the maximum.
    EXPECT_EQ(e.width, 16u);
    EXPECT_EQ(e.height, 2048u);
    e = ChooseExtent(Caps(2, 0, kFree, kIdentity, kIdentity), 640, 480);
    EXPECT_EQ(e.width, 640u);
    EXPECT_EQ(e.height, 480u);

    // One image more than the minimum: 2 + 1 = 3. A maximum of 0 means no upper limit in Vulkan,
    // so it must not be used as a clamp.
    EXPECT_EQ(ChooseImageCount(Caps(2, 0, kFree, kIdentity, kIdentity)), 3u);
    // 3 + 1 would be 4, but the maximum of 3 holds it back.
    EXPECT_EQ(ChooseImageCount(Caps(3, 3, kFree, kIdentity, kIdentity)), 3u);
    EXPECT_EQ(ChooseImageCount(Caps(1, 8, kFree, kIdentity, kIdentity)), 2u);
}

TEST(SwapchainPolicy, TransformChoice) {
    struct Case {
        const char* what;
        VkSurfaceTransformFlagBitsKHR current;
        VkSurfaceTransformFlagsKHR supported;
        bool preRotate;
        VkSurfaceTransformFlagBitsKHR expected;
        std::uint32_t quarterTurns;
    };
    // A rotation is kept when the switch is on and the surface supports it; otherwise identity is
    // used. If identity is not supported either, the current transform is taken whatever the
    // switch says, as with rotate270 here. Mirrors count as zero quarter turns.
    const Case cases[] = {
        {"rotate90, switch on", kRot90, kIdentity | kRot90, true, kRot90, 1},
        {"rotate180, switch on", kRot180, kIdentity | kRot180 | kRot90, true, kRot180, 2},
        {"rotate90, switch off, identity supported", kRot90, kIdentity | kRot90, false, kIdentity, 0},
        {"only rotate270 supported, switch off", kRot270, kRot270, false, kRot270, 3},
        {"current rotation not supported", kRot90, kIdentity, true, kIdentity, 0},
        {"mirror is never pre-rotated", kMirror, kIdentity | kMirror, true, kIdentity, 0},
        {"mirror without identity is taken anyway", kMirror, kMirror, true, kMirror, 0},
        {"identity stays", kIdentity, kIdentity | kRot90, true, kIdentity, 0},
    };
    for (const Case& c : cases) {
        const VkSurfaceTransformFlagBitsKHR chosen =
            ChooseTransform(Caps(2, 0, kFree, c.current, c.supported), c.preRotate);
        EXPECT_EQ(chosen, c.expected) << c.what;
        // Computed from the transform chosen, not from the surface's current one, so falling back
        // to identity also brings the turns back to 0.
        EXPECT_EQ(TransformQuarterTurns(chosen), c.quarterTurns) << c.what;
    }

    const VkExtent2D window{1280, 720};
    // One or three quarter turns swap the sides, so 1280x720 becomes 720x1280. A half turn or none
    // keeps them.
    EXPECT_EQ(ImageExtentFor(window, kRot90).width, 720u);
    EXPECT_EQ(ImageExtentFor(window, kRot90).height, 1280u);
    EXPECT_EQ(ImageExtentFor(window, kRot270).width, 720u);
    EXPECT_EQ(ImageExtentFor(window, kRot180).width, 1280u);
    EXPECT_EQ(ImageExtentFor(window, kIdentity).height, 720u);

    EXPECT_STREQ(TransformName(kIdentity), "identity");
    EXPECT_STREQ(TransformName(kRot90), "rotate90");
    EXPECT_STREQ(TransformName(kRot180), "rotate180");
    EXPECT_STREQ(TransformName(kRot270), "rotate270");
    EXPECT_STREQ(TransformName(kMirror), "other");
}

TEST(SwapchainPolicy, SuboptimalPresentsCheckTheSurfaceOnlyNowAndThen) {
    // The check is due on the first suboptimal present and then every 30th: 1, 31, 61. A count of
    // 0 is not due.
    for (std::uint32_t n : {1u, 31u, 61u}) {
        EXPECT_TRUE(IsSuboptimalCheckDue(n)) << n;
    }
    for (std::uint32_t n : {0u, 2u, 30u, 32u, 60u}) {
        EXPECT_FALSE(IsSuboptimalCheckDue(n)) << n;
    }
    // The second argument is the transform the chain was built with. A change is reported only if
    // the surface now has a different rotation and supports it.
    EXPECT_TRUE(SurfaceTransformChanged(Caps(2, 0, kFree, kRot90, kIdentity | kRot90), kIdentity));
    EXPECT_FALSE(SurfaceTransformChanged(Caps(2, 0, kFree, kRot90, kIdentity | kRot90), kRot90));
    EXPECT_FALSE(SurfaceTransformChanged(Caps(2, 0, kFree, kRot90, kIdentity), kIdentity));  // unsupported
    // The transform differs and is supported, but mirrors are never pre-rotated, so a rebuild
    // would gain nothing.
    EXPECT_FALSE(SurfaceTransformChanged(Caps(2, 0, kFree, kMirror, kIdentity | kMirror), kIdentity));
}

}  // namespace
}  // namespace kavo::test
