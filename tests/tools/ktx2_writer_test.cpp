// The KTX 2.0 writer: the header, index, data format descriptor and key/value
// data as the format lays them out, levels stored smallest first on 16-byte
// boundaries, and files the renderer's reader accepts.

#include "engine/tools/ktx2_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/rhi/formats/ktx2_reader.h"

namespace kavo::test {
namespace {

// Copies the bytes out because an offset into the file need not be aligned for a direct read. The
// value comes out in the host's byte order, which matches the format's little-endian fields on a
// little-endian machine. There is no bounds check, so the caller must keep at + 4 within the file.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::uint64_t U64(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// Distinct filler bytes per level, so a misplaced level shows.
std::vector<std::vector<std::uint8_t>> LevelBytes(std::uint32_t width, std::uint32_t height, std::uint32_t block) {
    std::vector<std::vector<std::uint8_t>> levels;
    // The loop ends through the return at 1x1. A 20x8 image gives 20x8, 10x4, 5x2, 2x1 and 1x1,
    // filled with 1 to 5. Starting at 1 keeps every level distinct from zero bytes.
    for (std::uint8_t fill = 1;; ++fill) {
        levels.emplace_back(tools::AstcLevelBytes(width, height, block, block), fill);
        if (width == 1 && height == 1) {
            return levels;
        }
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
}

TEST(Ktx2Writer, LayoutOfAnAstcFile) {
    const auto bytes = LevelBytes(20, 8, 6);  // 4x2, 2x1, 1x1, 1x1, 1x1 blocks
    std::vector<tools::Ktx2Level> levels;
    std::uint32_t w = 20, h = 8;
    for (const auto& level : bytes) {
        levels.push_back({w, h, level});
        // Repeats the halving used for the filler, since the serializer refuses a level whose byte
        // count does not fit its size.
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    const std::vector<std::uint8_t> file = tools::SerializeAstcKtx2(6, 6, levels);
    ASSERT_FALSE(file.empty());
    const std::uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::memcmp(file.data(), identifier, 12), 0);
    // In order: format, type size, width, height, depth, layers, faces, levels, supercompression.
    // Depth and layers are 0 for a plain 2D texture, while faces is 1.
    const std::uint32_t header[9] = {165, 1, 20, 8, 0, 0, 1, 5, 0};  // format .. supercompression
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(U32(file, 12 + 4 * i), header[i]) << "header field " << i;
    }
    const std::uint32_t dfdOffset = U32(file, 48);
    // The fixed part takes 80 bytes and each of the five levels adds a 24-byte index entry, so the
    // descriptor starts at 200.
    EXPECT_EQ(dfdOffset, 80u + 24u * 5u);
    // Four bytes of total size plus the 40-byte descriptor block.
    EXPECT_EQ(U32(file, 52), 44u);
    EXPECT_EQ(U32(file, dfdOffset), 44u);                      // total size
    EXPECT_EQ(U32(file, dfdOffset + 8), 2u | (40u << 16));     // version 2, block of 40 bytes
    EXPECT_EQ(U32(file, dfdOffset + 12), 162u | (1u << 8) | (1u << 16));  // ASTC, BT.709, linear
    // Block sides are stored minus one, so 6 appears as 5.
    EXPECT_EQ(U32(file, dfdOffset + 16), 5u | (5u << 8));      // 6x6 texel blocks
    EXPECT_EQ(U32(file, dfdOffset + 20), 16u);                 // 16 bytes per block
    EXPECT_EQ(U64(file, 64), 0u);                              // no supercompression data
    const std::uint32_t kvdOffset = U32(file, 56);
    EXPECT_EQ(kvdOffset, dfdOffset + 44);
    // This length covers the key, its terminator and the value, but not the padding after them.
    // The section length at byte 60 includes the padding, hence the check for a multiple of 4.
    const std::uint32_t kvLength = U32(file, kvdOffset);
    const std::string keyValue(reinterpret_cast<const char*>(file.data()) + kvdOffset + 4, kvLength);
    // The explicit length keeps the terminator in the expected string, which would otherwise end
    // before it.
    EXPECT_EQ(keyValue.substr(0, 10), std::string("KTXwriter\0", 10));
    EXPECT_EQ(keyValue.substr(10, 11), "KavoEngine ");
    EXPECT_EQ(keyValue.back(), '\0');
    EXPECT_EQ(U32(file, 60) % 4, 0u);

    // Level 0 first in the index, stored last; every level on 16 bytes.
    std::uint64_t previous = file.size() + 1;
    for (int i = 0; i < 5; ++i) {
        // An index entry holds offset, stored length and uncompressed length, eight bytes each.
        // Without supercompression the two lengths are equal.
        const std::uint64_t offset = U64(file, 80 + 24 * i);
        const std::uint64_t length = U64(file, 88 + 24 * i);
        EXPECT_EQ(offset % 16, 0u) << i;
        EXPECT_LT(offset, previous) << i;
        EXPECT_EQ(length, bytes[i].size());
        EXPECT_EQ(U64(file, 96 + 24 * i), length);
        EXPECT_EQ(file[offset], bytes[i][0]) << i;
        previous = offset;
    }
    EXPECT_EQ(U64(file, 80) + U64(file, 88), file.size());
    // The smallest level lies first in the file, so it is the one that could run into the
    // key/value data.
    EXPECT_GE(U64(file, 80 + 24 * 4), kvdOffset + U32(file, 60));

    const rhi::ParsedTexture parsed = rhi::ParseKTX2(file.data(), file.size(), false);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.format, rhi::Format::ASTC6x6Unorm);
    ASSERT_EQ(parsed.levels.size(), 5u);
    // Level 1 was filled with 2, so this shows that the reader pairs each index entry with the
    // right bytes.
    EXPECT_EQ(parsed.levels[1].data[0], 2);
}

TEST(Ktx2Writer, EveryBlockSizeTheCookerUsesIsReadBack) {
    for (const std::uint32_t block : {4u, 6u, 8u}) {
        // Odd sides make the sizes round down from level to level while block counts round up:
        // 33x17 takes 9x5 blocks of 4x4. The chain has six levels, down to 1x1.
        const auto bytes = LevelBytes(33, 17, block);
        std::vector<tools::Ktx2Level> levels;
        std::uint32_t w = 33, h = 17;
        for (const auto& level : bytes) {
            levels.push_back({w, h, level});
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
        const std::vector<std::uint8_t> file = tools::SerializeAstcKtx2(block, block, levels);
        const rhi::ParsedTexture parsed = rhi::ParseKTX2(file.data(), file.size(), true);
        EXPECT_TRUE(parsed.ok) << block;
        EXPECT_EQ(parsed.levels.size(), 6u) << block;
    }
}

TEST(Ktx2Writer, RefusesMismatchedLevelsAndUnknownBlocks) {
    std::vector<std::uint8_t> blocks(16, 0);
    EXPECT_TRUE(tools::SerializeAstcKtx2(7, 7, {{4, 4, blocks}}).empty());
    EXPECT_TRUE(tools::SerializeAstcKtx2(4, 4, {{8, 4, blocks}}).empty());  // needs two blocks
    EXPECT_TRUE(tools::SerializeAstcKtx2(4, 4, {}).empty());
    // The same 16 bytes pass once size and block agree, so the refusals above come from the
    // arguments and not from the buffer.
    EXPECT_FALSE(tools::SerializeAstcKtx2(4, 4, {{4, 4, blocks}}).empty());
}

TEST(Ktx2Writer, AFileLaidOutBeforeItsBlocksEqualsTheSerializedOne) {
    const auto bytes = LevelBytes(33, 17, 6);
    std::vector<tools::Ktx2Level> levels;
    std::vector<tools::Ktx2Extent> extents;
    std::uint32_t w = 33, h = 17;
    for (const auto& level : bytes) {
        levels.push_back({w, h, level});
        extents.push_back({w, h});
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    tools::AstcKtx2File file(6, 6, extents);
    ASSERT_TRUE(file.Valid());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The slot is a view into the file's own bytes, so filling it completes the file without a
        // second copy of the level.
        const std::span<std::uint8_t> slot = file.LevelData(i);
        ASSERT_EQ(slot.size(), bytes[i].size()) << i;
        std::copy(bytes[i].begin(), bytes[i].end(), slot.begin());
    }
    EXPECT_TRUE(file.LevelData(bytes.size()).empty());
    // Comparing whole files also covers header, index and padding, not just the blocks.
    EXPECT_EQ(file.Bytes(), tools::SerializeAstcKtx2(6, 6, levels));

    // Sizes no memory can hold, block counts past 64 bits and empty levels
    // are refused before anything is allocated.
    const tools::Ktx2Extent huge[] = {{0xFFFFFFFFu, 0xFFFFFFFFu}};
    EXPECT_FALSE(tools::AstcKtx2File(8, 8, huge).Valid());
    // Each side needs 2^30 blocks, so 2^60 blocks of 16 bytes make 2^64, which wraps to 0 in 64
    // bits and would pass for a tiny file.
    EXPECT_FALSE(tools::AstcKtx2File(4, 4, huge).Valid());  // 2^64 bytes
    EXPECT_TRUE(tools::AstcKtx2File(8, 8, huge).LevelData(0).empty());
    const tools::Ktx2Extent empty[] = {{0, 16}};
    EXPECT_FALSE(tools::AstcKtx2File(4, 4, empty).Valid());
    EXPECT_FALSE(tools::AstcKtx2File(7, 7, extents).Valid());
    EXPECT_FALSE(tools::AstcKtx2File(6, 6, {}).Valid());
}

TEST(Ktx2Writer, LevelSizesAreSixtyFourBit) {
    // Each side rounds up to 2^29 blocks. Adding 7 to the side in 32 bits before dividing would
    // wrap and give 0.
    EXPECT_EQ(tools::AstcLevelBytes(0xFFFFFFFFu, 0xFFFFFFFFu, 8, 8), 536870912ull * 536870912ull * 16ull);
    EXPECT_EQ(tools::AstcLevelBytes(1, 1, 8, 8), 16u);
    EXPECT_EQ(tools::AstcLevelBytes(13, 7, 6, 6), 3u * 2u * 16u);
    EXPECT_EQ(tools::AstcVkFormat(4, 4), 157u);
    EXPECT_EQ(tools::AstcVkFormat(6, 6), 165u);
    EXPECT_EQ(tools::AstcVkFormat(8, 8), 171u);
    // 0 marks a block size without a known format.
    EXPECT_EQ(tools::AstcVkFormat(3, 3), 0u);
}

}  // namespace
}  // namespace kavo::test
