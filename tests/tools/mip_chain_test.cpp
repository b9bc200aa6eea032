// Mip chains for the texture cooker: level sizes, the 2x2 box filter with its
// rounding and odd edges, and the mobile chain's first level per tier.

#include "engine/tools/mip_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/tools/texture_cooker.h"

namespace kavo::test {
namespace {

using tools::MipLevel;

// A chain of the sizes BuildMipChain makes, without texels.
std::vector<MipLevel> SizesOnly(std::uint32_t width, std::uint32_t height) {
    std::vector<MipLevel> chain{{width, height, {}}};
    while (chain.back().width > 1 || chain.back().height > 1) {
        chain.push_back({std::max(1u, chain.back().width / 2), std::max(1u, chain.back().height / 2), {}});
    }
    return chain;
}

TEST(MipChain, HalvesDownToOneByOne) {
    const std::vector<std::uint8_t> pixels(256 * 64 * 4, 7);
    const std::vector<MipLevel> chain = tools::BuildMipChain(pixels.data(), 256, 64);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    ASSERT_EQ(chain.size(), expected.size());
    for (std::size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(std::make_pair(chain[i].width, chain[i].height), expected[i]) << i;
        EXPECT_EQ(chain[i].pixels.size(), static_cast<std::size_t>(chain[i].width) * chain[i].height * 4);
    }
    EXPECT_EQ(chain.back().pixels, (std::vector<std::uint8_t>{7, 7, 7, 7}));
    EXPECT_EQ(tools::BuildMipChain(pixels.data(), 1, 1).size(), 1u);
}

TEST(MipChain, BoxFilterRoundsAndLeavesTheOddEdgeUnsampled) {
    // 5x1, one channel varying: columns 0-1 and 2-3 make the two new texels,
    // column 4 is never read; rows are sampled twice (a side of 1).
    MipLevel level{5, 1, {}};
    const std::uint8_t red[5] = {0, 1, 10, 13, 255};
    for (const std::uint8_t r : red) {
        level.pixels.insert(level.pixels.end(), {r, 255, 0, 128});
    }
    const MipLevel half = tools::DownsampleBox2x2(level);
    EXPECT_EQ(half.width, 2u);
    EXPECT_EQ(half.height, 1u);
    // (0 + 1 + 0 + 1 + 2) / 4 = 1; (10 + 13 + 10 + 13 + 2) / 4 = 12.
    EXPECT_EQ(half.pixels, (std::vector<std::uint8_t>{1, 255, 0, 128, 12, 255, 0, 128}));

    MipLevel square{2, 2, {1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6, 5, 6, 7, 8}};
    // (1 + 2 + 3 + 5 + 2) / 4 = 3, (2 + 3 + 4 + 6 + 2) / 4 = 4, ...
    EXPECT_EQ(tools::DownsampleBox2x2(square).pixels, (std::vector<std::uint8_t>{3, 4, 5, 6}));
}

// Bytes that differ from texel to texel and channel to channel.
std::vector<std::uint8_t> Noise(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// The box filter written out texel by texel, straight from its rule.
std::vector<std::uint8_t> BoxOracle(const MipLevel& level) {
    const std::uint32_t w = level.width;
    const std::uint32_t h = level.height;
    const std::uint32_t nw = std::max(1u, w / 2);
    const std::uint32_t nh = std::max(1u, h / 2);
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = 0; y < nh; ++y) {
        for (std::uint32_t x = 0; x < nw; ++x) {
            const std::uint32_t xs[2] = {std::min(2 * x, w - 1), std::min(2 * x + 1, w - 1)};
            const std::uint32_t ys[2] = {std::min(2 * y, h - 1), std::min(2 * y + 1, h - 1)};
            for (int c = 0; c < 4; ++c) {
                unsigned sum = 2;
                for (const std::uint32_t sy : ys) {
                    for (const std::uint32_t sx : xs) {
                        sum += level.pixels[(static_cast<std::size_t>(sy) * w + sx) * 4 + c];
                    }
                }
                out.push_back(static_cast<std::uint8_t>(sum / 4));
            }
        }
    }
    return out;
}

TEST(MipChain, EveryLevelMatchesTheBoxRuleAtAnySize) {
    // The filter walks whole rows and clamps only a side of 1: odd sides,
    // sides of 1 and large levels must give the same texels as the rule.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {1025, 301}, {2, 2}, {3, 3}, {1, 9}, {9, 1}, {1, 1500}, {1500, 1}, {640, 480}};
    std::uint32_t seed = 1;
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const std::vector<std::uint8_t> pixels = Noise(static_cast<std::size_t>(width) * height * 4, seed++);
        const std::vector<MipLevel> chain = tools::BuildMipChain(pixels.data(), width, height);
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain.front().pixels, pixels);
        for (std::size_t i = 1; i < chain.size(); ++i) {
            ASSERT_EQ(chain[i].pixels, BoxOracle(chain[i - 1])) << "level " << i;
        }
        EXPECT_EQ(chain.back().width * chain.back().height, 1u);
    }
}

TEST(MipChain, MobileChainStartsAtTheTiersLargestSide) {
    struct Case {
        std::uint32_t width, height;
        std::uint8_t tier;
        std::uint32_t firstWidth, firstHeight;
        std::size_t levels;
    };
    const Case cases[] = {
        {3000, 1000, 1, 1500, 500, 11},  // medium keeps 2048
        {4096, 4096, 0, 1024, 1024, 11},  // low keeps 1024
        {4096, 4096, 2, 4096, 4096, 13},  // high keeps 4096
        {256, 64, 0, 256, 64, 9},
        {1, 1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const std::vector<MipLevel> mobile =
            tools::CutMipChain(SizesOnly(c.width, c.height), tools::CookTierRowFor(c.tier).maxSide);
        ASSERT_FALSE(mobile.empty());
        EXPECT_EQ(mobile.front().width, c.firstWidth) << c.width << "x" << c.height;
        EXPECT_EQ(mobile.front().height, c.firstHeight);
        EXPECT_EQ(mobile.size(), c.levels);
    }
    // The last level always fits.
    EXPECT_EQ(tools::CutMipChain(SizesOnly(8, 8), 0).size(), 1u);
    EXPECT_EQ(tools::FirstLevelWithin(SizesOnly(3000, 1000), 2048), 1u);
    EXPECT_EQ(tools::FirstLevelWithin(SizesOnly(8, 8), 0), 3u);
    EXPECT_EQ(tools::FirstLevelWithin({}, 2048), 0u);
}

}  // namespace
}  // namespace kavo::test
