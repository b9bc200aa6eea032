// The ASTC encoder: the blocks do not depend on how many threads share the
// levels or on what the encoder encoded before, and its failures come back
// as the encoder's error text.

#include "engine/tools/astc/astc_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "engine/tools/ktx2_writer.h"

namespace kavo::test {
namespace {

using tools::MipLevel;

// Builds a deterministic test image and its mips. Red is a sine over x that phase shifts, green
// climbs with y, and blue wraps at 256, so neighbouring blocks differ and a block written to the
// wrong place shows up.
std::vector<MipLevel> Chain(std::uint32_t width, std::uint32_t height, double phase) {
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            pixels.push_back(static_cast<std::uint8_t>(127.5 + 127.5 * std::sin(x * 0.21 + phase)));
            pixels.push_back(static_cast<std::uint8_t>(y * 255 / height));
            pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF));
            // Alpha stays within 200 to 231, as x & 31 is at most 31, so the sum fits a byte.
            pixels.push_back(static_cast<std::uint8_t>(200 + (x & 31)));
        }
    }
    return tools::BuildMipChain(pixels.data(), width, height);
}

// The spans point into the heap buffers of levels. Moving a Blocks keeps them valid, but a copy
// would still point at the buffers of the original.
struct Blocks {
    std::vector<std::vector<std::uint8_t>> levels;
    std::vector<std::span<std::uint8_t>> outputs;
};

Blocks OutputsFor(const std::vector<MipLevel>& chain, std::uint32_t block) {
    Blocks blocks;
    for (const MipLevel& level : chain) {
        // The fill byte 0xEE marks memory the encoder has not written.
        blocks.levels.emplace_back(tools::AstcLevelBytes(level.width, level.height, block, block), 0xEE);
    }
    for (auto& level : blocks.levels) {
        blocks.outputs.emplace_back(level);
    }
    return blocks;
}

TEST(AstcEncoder, BlocksAreTheSameForAnyThreadCountAndAfterEarlierWork) {
    const std::vector<MipLevel> first = Chain(150, 70, 0.0);
    const std::vector<MipLevel> second = Chain(61, 93, 1.3);
    for (const std::uint32_t block : {4u, 6u, 8u}) {
        SCOPED_TRACE(block);
        // The reference: the second texture encoded by itself on one thread, with nothing encoded
        // before it.
        const tools::AstcEncodeResult alone = tools::EncodeAstcLevels(second, {block, block, block != 4, 1});
        ASSERT_TRUE(alone.ok) << alone.error;
        // With one thread, a difference can only come from the earlier texture; 3 and 8 threads
        // add the sharing of levels.
        for (const std::uint32_t threads : {1u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            // One encoder for two textures in a row, as a cook of many would use it.
            tools::AstcEncoder encoder({block, block, block != 4, threads});
            ASSERT_EQ(encoder.SetupError(), "");
            Blocks a = OutputsFor(first, block);
            Blocks b = OutputsFor(second, block);
            std::string error;
            ASSERT_TRUE(encoder.Encode(first, a.outputs, error)) << error;
            ASSERT_TRUE(encoder.Encode(second, b.outputs, error)) << error;
            EXPECT_EQ(b.levels, alone.levels);
            // Shows that the first encode did write blocks, so the second one really ran on a used
            // encoder.
            EXPECT_NE(a.levels.front(), std::vector<std::uint8_t>(a.levels.front().size(), 0xEE));
        }
    }
}

TEST(AstcEncoder, FailuresComeBackAsTheEncodersText) {
    tools::AstcEncoder unknownBlock({7, 7, true, 2});
    EXPECT_EQ(unknownBlock.SetupError(), "ASTCENC_ERR_BAD_BLOCK_SIZE");
    const std::vector<MipLevel> chain = Chain(16, 16, 0.0);
    Blocks blocks = OutputsFor(chain, 6);
    std::string error;
    // A failed setup is remembered: Encode refuses and hands back the setup's text.
    EXPECT_FALSE(unknownBlock.Encode(chain, blocks.outputs, error));
    EXPECT_EQ(error, "ASTCENC_ERR_BAD_BLOCK_SIZE");

    tools::AstcEncoder encoder({6, 6, true, 2});
    blocks.outputs.pop_back();  // one level without a place for its blocks
    EXPECT_FALSE(encoder.Encode(chain, blocks.outputs, error));
    EXPECT_FALSE(error.empty());
    // An ASTC block takes 16 bytes, so the 16x16 level needs 3x3 blocks, 144 bytes, at 6x6 but 256
    // bytes at 4x4. A buffer that is too large is refused as well.
    Blocks wrongSize = OutputsFor(chain, 4);  // 4x4 sizes for 6x6 blocks
    EXPECT_FALSE(encoder.Encode(chain, wrongSize.outputs, error));
    EXPECT_FALSE(error.empty());

    EXPECT_EQ(tools::EncodeAstcLevels(chain, {7, 7, true, 1}).error, "ASTCENC_ERR_BAD_BLOCK_SIZE");
}

}  // namespace
}  // namespace kavo::test
