/*
 * Checks the size and mip arithmetic for block-compressed textures against fixed tables. The level
 * size is blocks across times blocks down times 16 bytes, and the format test and chain length are
 * probed at their boundaries, including zero and the largest 32-bit extent.
 */
#include "engine/rhi/formats/block_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kavo::test {
namespace {

using rhi::Format;

TEST(BlockFormat, LevelSizes) {
    constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        Format format;
        std::uint32_t width;
        std::uint32_t height;
        std::uint64_t size;
    };
    // A partly covered block counts as a whole one: 17x8 in 8x8 blocks is 3x1 blocks, so 48 bytes.
    // A zero extent or a format without blocks gives 0. The largest extent in 8x8 blocks is 2^29
    // per side, so 2^62 bytes still fits without saturating.
    const Case cases[] = {
        {Format::BC7Unorm, 5, 5, 64},
        {Format::BC7Srgb, 1, 1, 16},
        {Format::BC7Unorm, 8, 3, 32},
        {Format::ETC2RGBA8Srgb, 4, 4, 16},
        {Format::ASTC4x4Unorm, 10, 10, 144},
        {Format::ASTC6x6Unorm, 10, 10, 64},
        {Format::ASTC8x8Srgb, 10, 10, 64},
        {Format::ASTC8x8Unorm, 17, 8, 48},
        {Format::BC7Unorm, 0, 5, 0},
        {Format::RGBA8Unorm, 4, 4, 0},
        {Format::Undefined, 4, 4, 0},
        // 2^30 x 2^30 blocks of 16 bytes is 2^64: saturates instead of wrapping to 0.
        {Format::BC7Unorm, 0xFFFFFFFF, 0xFFFFFFFF, kHuge},
        {Format::ASTC8x8Unorm, 0xFFFFFFFF, 0xFFFFFFFF, std::uint64_t{1} << 62},
        {Format::BC7Unorm, 65536, 65536, std::uint64_t{1} << 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rhi::ComputeBlockLevelSize(c.format, c.width, c.height), c.size)
            << static_cast<int>(c.format) << " " << c.width << "x" << c.height;
    }
}

TEST(BlockFormat, BlockCompressedAreFifteenToTwentyFour) {
    for (std::uint32_t value = 0; value <= 24; ++value) {
        EXPECT_EQ(rhi::IsBlockCompressed(static_cast<Format>(value)), value >= 15) << value;
    }
}

TEST(BlockFormat, FullMipChainLength) {
    EXPECT_EQ(rhi::FullMipChainLength(1, 1), 1u);
    EXPECT_EQ(rhi::FullMipChainLength(1024, 256), 11u);
    EXPECT_EQ(rhi::FullMipChainLength(10, 10), 4u);
    EXPECT_EQ(rhi::FullMipChainLength(1, 4096), 13u);
    // Halving rounds down, so 0xFFFFFFFF reaches 1 after 31 steps, which makes 32 levels.
    EXPECT_EQ(rhi::FullMipChainLength(0xFFFFFFFF, 1), 32u);
    EXPECT_EQ(rhi::FullMipChainLength(0, 16), 0u);
}

}  // namespace
}  // namespace kavo::test
