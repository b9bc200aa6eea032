/*
 * Checks how a rate image is sized from a render size and the device's texel size, and when a new
 * plan calls for a new image. The planner's shapes feed the rebuild check, which compares tile
 * counts and the rate byte rather than pixel sizes.
 */
#include "engine/rhi/private/vrs/vrs_rate_image_plan.h"

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

using rhi::PlanVRSRateImage;
using rhi::VRSRateImageShape;

TEST(VRSRateImagePlan, TexelCountsRoundUpToCoverTheEdges) {
    struct Case {
        std::uint32_t width, height, texelW, texelH;
        std::uint32_t tilesX, tilesY;
    };
    // Counts are ceiling divisions: 1281 / 16 is just over 80, so 81 columns, while 180 / 4 is
    // exactly 45.
    const Case cases[] = {
        {1280, 720, 16, 16, 80, 45}, {1281, 720, 16, 16, 81, 45}, {1280, 721, 16, 16, 80, 46},
        {320, 180, 8, 4, 40, 45},    {1, 1, 16, 16, 1, 1},
    };
    for (const Case& c : cases) {
        const auto shape = PlanVRSRateImage(c.width, c.height, c.texelW, c.texelH, 10);
        ASSERT_TRUE(shape.has_value()) << c.width;
        EXPECT_EQ(shape->tilesX, c.tilesX) << c.width;
        EXPECT_EQ(shape->tilesY, c.tilesY) << c.height;
        EXPECT_EQ(shape->rateByte, 10u);
    }
    // A device reporting a zero texel size gets no image.
    EXPECT_FALSE(PlanVRSRateImage(1280, 720, 0, 16, 10).has_value());
    EXPECT_FALSE(PlanVRSRateImage(1280, 720, 16, 0, 10).has_value());
    EXPECT_FALSE(PlanVRSRateImage(0, 720, 16, 16, 10).has_value());
}

TEST(VRSRateImagePlan, OnlyChangedCountsOrAChangedByteRebuild) {
    const VRSRateImageShape built = *PlanVRSRateImage(1280, 720, 16, 16, 10);
    EXPECT_TRUE(rhi::VRSRateImageNeedsRebuild(std::nullopt, built));
    EXPECT_FALSE(rhi::VRSRateImageNeedsRebuild(built, built));
    // 1279 and 719 still round up to 80 and 45 tiles; a width of 1281 tips the columns to 81.
    EXPECT_FALSE(rhi::VRSRateImageNeedsRebuild(built, *PlanVRSRateImage(1279, 719, 16, 16, 10)));  // same counts
    EXPECT_TRUE(rhi::VRSRateImageNeedsRebuild(built, *PlanVRSRateImage(1281, 720, 16, 16, 10)));
    EXPECT_TRUE(rhi::VRSRateImageNeedsRebuild(built, *PlanVRSRateImage(1280, 720, 16, 16, 5)));
}

}  // namespace
}  // namespace kavo::test
