#include "engine/rhi/private/vrs/vrs_tile_classifier.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavo::test {
namespace {

using rhi::ShadingRate;

TEST(VRSTileClassifier, TheBuiltInSampleHasEightCoarseTilesOfTwelve) {
    const rhi::VRSTileReport report = rhi::ClassifyVRSSample();
    EXPECT_EQ(report.columns, 4u);
    EXPECT_EQ(report.rows, 3u);
    EXPECT_EQ(report.coarseTiles, 8u);
    EXPECT_EQ(report.tiles, 12u);
}

TEST(VRSTileClassifier, TexelRatesTakeTheCoarserInputAndTheFirstOnTies) {
    struct Case {
        float first;
        float second;
        ShadingRate rate;
    };
    const Case cases[] = {
        {50.0f, 4.0f, {1, 1}},      {50.5f, 0.0f, {2, 2}},     {150.0f, 0.0f, {2, 2}},
        {150.5f, 0.0f, {4, 4}},     {0.0f, 4.5f, {2, 2}},      {0.0f, 16.0f, {2, 2}},
        {0.0f, 16.5f, {4, 4}},      {100.0f, 100.0f, {4, 4}},  {400.0f, 10.0f, {4, 4}},
    };
    for (const Case& c : cases) {
        const ShadingRate rate = rhi::ClassifyVRSTexel(c.first, c.second);
        EXPECT_EQ(rate, c.rate) << c.first << " / " << c.second;
    }
    EXPECT_EQ(rhi::ShadingRateRank({1, 1}), 0);
    EXPECT_EQ(rhi::ShadingRateRank({1, 2}), 1);
    EXPECT_EQ(rhi::ShadingRateRank({2, 1}), 1);
    EXPECT_EQ(rhi::ShadingRateRank({2, 2}), 2);
    EXPECT_EQ(rhi::ShadingRateRank({4, 2}), 3);
    EXPECT_EQ(rhi::ShadingRateRank({2, 4}), 3);
    EXPECT_EQ(rhi::ShadingRateRank({4, 4}), 4);
}

// A tile takes the finest rate among its texels; one detailed texel makes it
// full rate, and an edge tile only looks at the texels it holds.
TEST(VRSTileClassifier, ATileTakesItsFinestTexel) {
    constexpr std::uint32_t kWidth = 20;  // one whole column of tiles and a 4-wide edge column
    constexpr std::uint32_t kHeight = 16;
    std::vector<float> first(kWidth * kHeight, 400.0f);
    const std::vector<float> second(first.size(), 0.0f);
    EXPECT_EQ(rhi::ClassifyVRSTiles(first, second, kWidth, kHeight, 16).coarseTiles, 2u);
    first[15 * kWidth + 3] = 10.0f;  // last row of the first tile
    rhi::VRSTileReport report = rhi::ClassifyVRSTiles(first, second, kWidth, kHeight, 16);
    EXPECT_EQ(report.columns, 2u);
    EXPECT_EQ(report.coarseTiles, 1u);
    first[0 * kWidth + 19] = 100.0f;  // the edge tile becomes 2x2: still coarse
    EXPECT_EQ(rhi::ClassifyVRSTiles(first, second, kWidth, kHeight, 16).coarseTiles, 1u);
    // Inputs shorter than the grid classify nothing.
    EXPECT_EQ(rhi::ClassifyVRSTiles(std::vector<float>(3), second, kWidth, kHeight, 16).tiles, 0u);
}

}  // namespace
}  // namespace kavo::test
