/*
 * Builds small KTX 2.0 files in memory and checks what ParseKTX2 makes of them. A Ktx2File holds
 * the header fields and the level index, Golden gives one that parses, and Build turns it into
 * bytes, so a test edits a field by name before the bytes exist. Accepted files are checked for
 * format, size and level pointers; these point into the test's own buffer, which has to outlive
 * the parsed texture. Refused files must give an empty result and, depending on the cause, a given
 * log line or none.
 */
#include "engine/rhi/formats/ktx2_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/common/log_line_checks.h"
#include "tests/rhi/formats/texture_reader_checks.h"

namespace kavo::test {
namespace {

using rhi::Format;
using rhi::ParsedTexture;

constexpr std::uint8_t kIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

struct LevelEntry {
    // Counted from the start of the file, not from the end of the index.
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Header fields of a KTX 2.0 file and its level index.
struct Ktx2File {
    std::uint32_t vkFormat = 165;  // ASTC 6x6 UNORM
    std::uint32_t width = 10;
    std::uint32_t height = 10;
    // Zero depth and zero layers are how KTX 2.0 marks a texture that is neither 3D nor an array.
    // The reader accepts them as plain 2D, while a 2 in either field is refused.
    std::uint32_t depth = 0;
    std::uint32_t layers = 0;
    std::uint32_t faces = 1;
    std::uint32_t levelCount = 4;
    std::uint32_t scheme = 0;
    std::vector<LevelEntry> index;  // written at offset 80
    std::size_t totalSize = 0;      // whole file; texel bytes count up from 0
};

std::vector<std::uint8_t> Build(const Ktx2File& f) {
    // totalSize must be at least 48, because the identifier and the header fields up to byte 47
    // are written without a bounds check. The shortest file built here has 79 bytes.
    std::vector<std::uint8_t> bytes(f.totalSize, 0);
    for (std::size_t i = 80; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    std::copy(std::begin(kIdentifier), std::end(kIdentifier), bytes.begin());
    Put32(bytes, 12, f.vkFormat);
    Put32(bytes, 16, 1);  // typeSize: not read
    Put32(bytes, 20, f.width);
    Put32(bytes, 24, f.height);
    Put32(bytes, 28, f.depth);
    Put32(bytes, 32, f.layers);
    Put32(bytes, 36, f.faces);
    Put32(bytes, 40, f.levelCount);
    Put32(bytes, 44, f.scheme);
    // An entry is written only if all its 24 bytes fit, so a file cut off inside its index can
    // still be built. With 175 bytes, entries 0 to 2 are written and entry 3, which would end at
    // 176, is left out.
    for (std::size_t i = 0; i < f.index.size() && 80 + 24 * i + 24 <= bytes.size(); ++i) {
        Put64(bytes, 80 + 24 * i, f.index[i].offset);
        Put64(bytes, 80 + 24 * i + 8, f.index[i].length);
        // The uncompressed length, which equals the stored length when no supercompression is
        // used.
        Put64(bytes, 80 + 24 * i + 16, f.index[i].length);
    }
    return bytes;
}

// A 10x10 ASTC 6x6 file with four levels (64, 16, 16, 16 bytes). As in files
// written by the usual tools, the smallest level comes first in the file.
Ktx2File Golden() {
    Ktx2File f;
    const std::size_t data = 80 + 4 * 24;  // 176
    // Level 0 needs 2x2 blocks of 6x6 texels at 16 bytes each, so 64 bytes; the 5x5, 2x2 and 1x1
    // levels fit in one block each. Together that is 112 bytes after the index, and the file ends
    // at 288.
    f.index = {{data + 48, 64}, {data + 32, 16}, {data + 16, 16}, {data, 16}};
    f.totalSize = data + 112;
    return f;
}

TEST(Ktx2Reader, ReadsLevelsThroughTheIndex) {
    const std::vector<std::uint8_t> file = Build(Golden());
    const ParsedTexture t = rhi::ParseKTX2(file.data(), file.size(), false);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.format, Format::ASTC6x6Unorm);
    EXPECT_EQ(t.width, 10u);
    EXPECT_EQ(t.height, 10u);
    // The offsets fall as the level number rises, so a reader that took the levels one after
    // another from byte 176 would fail here.
    ExpectLevels(t, file.data(), {{224, 64, 10}, {208, 16, 5}, {192, 16, 2}, {176, 16, 1}});
}

TEST(Ktx2Reader, FamilyFromVkFormatMemberFromSrgb) {
    struct Case {
        std::uint32_t vkFormat;
        Format unorm;
        Format srgb;
        std::uint64_t levelSize;  // of the 10x10 level 0
    };
    // Both the UNORM and the sRGB number of a family lead to the same pair of formats, and the
    // caller's flag picks one: 166 parsed with false still gives ASTC6x6Unorm. The sizes come from
    // rounding up to whole 16-byte blocks: 10 texels take 3 blocks of 4, so 9 x 16 = 144, but 2
    // blocks of 6 or 8, so 4 x 16 = 64.
    const Case cases[] = {
        {151, Format::ETC2RGBA8Unorm, Format::ETC2RGBA8Srgb, 144},
        {152, Format::ETC2RGBA8Unorm, Format::ETC2RGBA8Srgb, 144},
        {157, Format::ASTC4x4Unorm, Format::ASTC4x4Srgb, 144},
        {158, Format::ASTC4x4Unorm, Format::ASTC4x4Srgb, 144},
        {165, Format::ASTC6x6Unorm, Format::ASTC6x6Srgb, 64},
        {166, Format::ASTC6x6Unorm, Format::ASTC6x6Srgb, 64},
        {171, Format::ASTC8x8Unorm, Format::ASTC8x8Srgb, 64},
        {172, Format::ASTC8x8Unorm, Format::ASTC8x8Srgb, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vkFormat);
        Ktx2File f;
        f.vkFormat = c.vkFormat;
        f.levelCount = 0;  // means one level
        // A single index entry ends at 80 + 24 = 104, where the texels start.
        f.index = {{104, c.levelSize}};
        f.totalSize = 104 + c.levelSize;
        const std::vector<std::uint8_t> file = Build(f);
        const ParsedTexture linear = rhi::ParseKTX2(file.data(), file.size(), false);
        const ParsedTexture srgb = rhi::ParseKTX2(file.data(), file.size(), true);
        ASSERT_TRUE(linear.ok);
        ASSERT_TRUE(srgb.ok);
        EXPECT_EQ(linear.format, c.unorm);
        EXPECT_EQ(srgb.format, c.srgb);
        ASSERT_EQ(linear.levels.size(), 1u);
        EXPECT_EQ(linear.levels[0].size, c.levelSize);
        EXPECT_EQ(linear.levels[0].data, srgb.levels[0].data);
    }
}

struct Ktx2Corruption {
    const char* name;
    std::function<void(Ktx2File&)> edit;
    const char* message;  // expected "Rendering" line, empty for none
    core::LogLevel level;
};

TEST(Ktx2Reader, RefusesCorruptFiles) {
    const auto warn = core::LogLevel::Warning;
    const auto error = core::LogLevel::Error;
    const char* kNot2D = "ParseKTX2: only single 2D textures are supported";
    // The bounds cases work against the 288 bytes of the golden file. Offset 289 starts beyond it,
    // and 280 + 16 = 296 ends beyond it. The two wrapping cases would pass a plain 64-bit sum:
    // 0xFFFFFFFFFFFFFFF8 + 16 comes to 8, and 224 + 0xFFFFFFFFFFFFFFF0 comes to 208.
    const std::vector<Ktx2Corruption> cases = {
        {"shorter than the header", [](Ktx2File& f) { f.totalSize = 79; }, "", warn},
        {"RGBA8 format", [](Ktx2File& f) { f.vkFormat = 37; },
         "ParseKTX2: unsupported vkFormat 37 (ASTC 4x4/6x6/8x8 LDR and ETC2 RGBA8 only)", warn},
        {"ASTC HDR format", [](Ktx2File& f) { f.vkFormat = 1000066000; },
         "ParseKTX2: unsupported vkFormat 1000066000 (ASTC 4x4/6x6/8x8 LDR and ETC2 RGBA8 only)", warn},
        {"supercompressed", [](Ktx2File& f) { f.scheme = 1; },
         "ParseKTX2: supercompressed files (scheme 1) are not supported", warn},
        {"cube map", [](Ktx2File& f) { f.faces = 6; }, kNot2D, warn},
        {"no faces", [](Ktx2File& f) { f.faces = 0; }, kNot2D, warn},
        {"two layers", [](Ktx2File& f) { f.layers = 2; }, kNot2D, warn},
        {"3D", [](Ktx2File& f) { f.depth = 2; }, kNot2D, warn},
        {"zero width", [](Ktx2File& f) { f.width = 0; }, kNot2D, warn},
        {"zero height", [](Ktx2File& f) { f.height = 0; }, kNot2D, warn},
        {"huge level count", [](Ktx2File& f) { f.levelCount = 0xFFFFFFFF; }, "", warn},
        {"level index cut off", [](Ktx2File& f) { f.totalSize = 80 + 4 * 24 - 1; }, "", warn},
        {"more levels than the chain",
         [](Ktx2File& f) {
             f.levelCount = 5;
             // The file ends right after a five-entry index and holds no texels, so the expected
             // message also requires the level count to be judged before the levels' bounds.
             f.totalSize = 80 + 5 * 24;
         },
         "ParseKTX2: 5 mip levels but a 10x10 texture has at most 4", warn},
        {"level one byte long", [](Ktx2File& f) { f.index[0].length = 65; },
         "ParseKTX2: level 0 of 4 is truncated or mis-sized (65 bytes, expected 64)", error},
        {"level one byte short", [](Ktx2File& f) { f.index[2].length = 15; },
         "ParseKTX2: level 2 of 4 is truncated or mis-sized (15 bytes, expected 16)", error},
        {"offset past the end", [](Ktx2File& f) { f.index[1].offset = 289; },
         "ParseKTX2: level 1 of 4 is truncated or mis-sized (16 bytes, expected 16)", error},
        {"level runs past the end", [](Ktx2File& f) { f.index[3].offset = 280; },
         "ParseKTX2: level 3 of 4 is truncated or mis-sized (16 bytes, expected 16)", error},
        {"offset that wraps", [](Ktx2File& f) { f.index[3].offset = 0xFFFFFFFFFFFFFFF8ull; },
         "ParseKTX2: level 3 of 4 is truncated or mis-sized (16 bytes, expected 16)", error},
        {"length that wraps", [](Ktx2File& f) { f.index[0].length = 0xFFFFFFFFFFFFFFF0ull; },
         "ParseKTX2: level 0 of 4 is truncated or mis-sized (18446744073709551600 bytes, expected 64)", error},
        {"level larger than any file",
         [](Ktx2File& f) {
             // 2^30 x 2^30 blocks of 16 bytes are 2^64 bytes, which would wrap to 0 in 64 bits.
             // The expected size must stick at the largest value instead.
             f.width = 0xFFFFFFFF;
             f.height = 0xFFFFFFFF;
             f.vkFormat = 157;
             f.levelCount = 1;
         },
         "ParseKTX2: level 0 of 1 is truncated or mis-sized (64 bytes, expected 18446744073709551615)", error},
    };
    for (const Ktx2Corruption& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new golden file, so edits do not add up.
        Ktx2File f = Golden();
        c.edit(f);
        const std::vector<std::uint8_t> file = Build(f);
        LogCapture log;
        const ParsedTexture t = rhi::ParseKTX2(file.data(), file.size(), true);
        EXPECT_FALSE(t.ok);
        EXPECT_TRUE(t.levels.empty());
        EXPECT_EQ(t.format, Format::Undefined);
        EXPECT_EQ(t.width, 0u);
        ExpectLineOrNone(log, "Rendering", c.message, c.level);
    }
}

TEST(Ktx2Reader, WrongIdentifierOrNullFailsSilently) {
    std::vector<std::uint8_t> file = Build(Golden());
    // One flipped bit in the identifier is enough for a refusal; the rest of the file stays valid.
    file[5] ^= 0x01;
    LogCapture log;
    EXPECT_FALSE(rhi::ParseKTX2(file.data(), file.size(), false).ok);
    EXPECT_FALSE(rhi::ParseKTX2(nullptr, file.size(), false).ok);
    EXPECT_TRUE(log.LinesIn("Rendering").empty());
}

}  // namespace
}  // namespace kavo::test
