/*
 * Builds small DDS files in memory, parses them and checks either the resulting levels or the
 * clean failure. A test edits a default header that is valid as it stands, MakeDds turns it into
 * bytes, and ParseDDS reads those. Accepted files are checked by level offset, size and extent.
 * Refused ones must yield an empty result plus the expected log line or silence, so the log
 * capture has to exist before the parse call.
 */
#include "engine/rhi/formats/dds_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

// Header fields of a DDS file with the DX10 extension, at their file offsets.
struct DdsHeader {
    // The defaults describe one 4x4 BC7 level, which is a single block, so 16 data bytes complete
    // the file. A test changes just the fields it is about.
    std::uint32_t magic = 0x20534444;  // "DDS "
    std::uint32_t headerSize = 124;
    std::uint32_t height = 4;
    std::uint32_t width = 4;
    std::uint32_t depth = 1;
    std::uint32_t mipCount = 1;
    std::uint32_t pixelFormatSize = 32;
    std::uint32_t pixelFormatFlags = 0x4;
    std::uint32_t fourCC = 0x30315844;  // "DX10"
    std::uint32_t dxgiFormat = 98;
    std::uint32_t dimension = 3;
    std::uint32_t arraySize = 1;
};

// The 148-byte header followed by `dataBytes` bytes counting up from 0.
std::vector<std::uint8_t> MakeDds(const DdsHeader& h, std::size_t dataBytes) {
    // 148 is 4 bytes of magic, 124 of header and 20 of DX10 extension. Fields not written below
    // stay zero.
    std::vector<std::uint8_t> bytes(148 + dataBytes, 0);
    Put32(bytes, 0, h.magic);
    Put32(bytes, 4, h.headerSize);
    Put32(bytes, 8, 0x000A1007);  // flags: not read
    Put32(bytes, 12, h.height);
    Put32(bytes, 16, h.width);
    Put32(bytes, 24, h.depth);
    Put32(bytes, 28, h.mipCount);
    Put32(bytes, 76, h.pixelFormatSize);
    Put32(bytes, 80, h.pixelFormatFlags);
    Put32(bytes, 84, h.fourCC);
    Put32(bytes, 128, h.dxgiFormat);
    Put32(bytes, 132, h.dimension);
    Put32(bytes, 140, h.arraySize);
    for (std::size_t i = 0; i < dataBytes; ++i) {
        // Counting bytes make neighbouring positions differ; the value wraps to 0 after 255.
        bytes[148 + i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

// A refused file must leave no partial result: a parser that stored the extent or some levels
// before finding the fault would fail here even with ok false.
void ExpectFailed(const ParsedTexture& t) {
    EXPECT_FALSE(t.ok);
    EXPECT_TRUE(t.levels.empty());
    EXPECT_EQ(t.format, Format::Undefined);
    EXPECT_EQ(t.width, 0u);
    EXPECT_EQ(t.height, 0u);
}

TEST(DdsReader, ReadsBc7MipChainInPlace) {
    DdsHeader h;
    h.width = 5;
    h.height = 5;
    h.mipCount = 3;  // 5x5 (2x2 blocks), 2x2, 1x1
    const std::vector<std::uint8_t> file = MakeDds(h, 64 + 16 + 16);

    // The same bytes are parsed both ways, so only the argument can account for the difference in
    // format.
    for (const bool srgb : {false, true}) {
        const ParsedTexture t = rhi::ParseDDS(file.data(), file.size(), srgb);
        ASSERT_TRUE(t.ok);
        EXPECT_EQ(t.format, srgb ? Format::BC7Srgb : Format::BC7Unorm);
        EXPECT_EQ(t.width, 5u);
        EXPECT_EQ(t.height, 5u);
        // Offset, size and side of each level. Levels are packed without gaps from the end of the
        // header: 148 + 64 = 212, then 212 + 16 = 228. The 2x2 and 1x1 levels still take a whole
        // 16-byte block.
        ExpectLevels(t, file.data(), {{148, 64, 5}, {212, 16, 2}, {228, 16, 1}});
    }
}

TEST(DdsReader, FormatComesFromSrgbArgumentAlone) {
    DdsHeader h;
    h.dxgiFormat = 99;  // file says sRGB
    const std::vector<std::uint8_t> file = MakeDds(h, 16);
    EXPECT_EQ(rhi::ParseDDS(file.data(), file.size(), false).format, Format::BC7Unorm);
    EXPECT_EQ(rhi::ParseDDS(file.data(), file.size(), true).format, Format::BC7Srgb);
}

TEST(DdsReader, AcceptsZeroMipCountDepthAndArraySizeAsOne) {
    DdsHeader h;
    h.width = 8;
    h.height = 2;
    h.mipCount = 0;
    h.depth = 0;
    h.arraySize = 0;
    // 8x2 is two blocks side by side, hence 32 bytes; the other 100 must not count towards the
    // level.
    const std::vector<std::uint8_t> file = MakeDds(h, 32 + 100);  // trailing bytes are fine
    const ParsedTexture t = rhi::ParseDDS(file.data(), file.size(), false);
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(t.levels.size(), 1u);
    EXPECT_EQ(t.levels[0].size, 32u);
}

TEST(DdsReader, NonSquareChainStopsShrinkingAtOne) {
    DdsHeader h;
    h.width = 16;
    h.height = 2;
    h.mipCount = 5;  // 16x2, 8x1, 4x1, 2x1, 1x1
    const std::vector<std::uint8_t> file = MakeDds(h, 64 + 32 + 16 + 16 + 16);
    const ParsedTexture t = rhi::ParseDDS(file.data(), file.size(), false);
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(t.levels.size(), 5u);
    EXPECT_EQ(t.levels[1].width, 8u);
    EXPECT_EQ(t.levels[1].height, 1u);
    EXPECT_EQ(t.levels[4].width, 1u);
    EXPECT_EQ(t.levels[4].height, 1u);
    // The level points into the caller's buffer, so the file bytes must outlive the parsed
    // texture. Ending exactly at the end of the file shows that the five sizes add up to the 144
    // data bytes.
    EXPECT_EQ(t.levels[4].data + 16, file.data() + file.size());
}

struct DdsCorruption {
    const char* name;
    std::function<void(DdsHeader&)> edit;
    std::size_t dataBytes;  // texel bytes after the header
    // Applied after the file is built, so it can end inside the header or inside a level.
    std::size_t cut;        // bytes removed from the end of the file
    const char* message;    // expected "Rendering" line, empty for none
    core::LogLevel level;
};

TEST(DdsReader, RefusesCorruptFiles) {
    const auto none = [](DdsHeader&) {};
    const auto warn = core::LogLevel::Warning;
    const auto error = core::LogLevel::Error;
    // A malformed header is refused silently, an unsupported or impossible description gives a
    // warning, and missing texels give an error. The mip count cases carry 64 bytes, enough for
    // four 16-byte levels, so the count itself must cause the refusal and not a lack of data.
    const std::vector<DdsCorruption> cases = {
        {"short header", none, 0, 1, "", warn},
        {"bad magic", [](DdsHeader& h) { h.magic = 0x20534445; }, 16, 0, "", warn},
        {"header size", [](DdsHeader& h) { h.headerSize = 123; }, 16, 0, "", warn},
        {"pixel format size", [](DdsHeader& h) { h.pixelFormatSize = 0; }, 16, 0, "", warn},
        {"four-CC flag clear", [](DdsHeader& h) { h.pixelFormatFlags = 0x40; }, 16, 0,
         "ParseDDS: only DX10-header DDS (BC7) is supported", warn},
        {"DXT5 four-CC", [](DdsHeader& h) { h.fourCC = 0x35545844; }, 16, 0,
         "ParseDDS: only DX10-header DDS (BC7) is supported", warn},
        {"BC1 format", [](DdsHeader& h) { h.dxgiFormat = 71; }, 16, 0,
         "ParseDDS: unsupported DXGI format 71 (BC7 only)", warn},
        {"3D texture", [](DdsHeader& h) { h.dimension = 4; }, 16, 0, "ParseDDS: only single 2D textures are supported",
         warn},
        {"array", [](DdsHeader& h) { h.arraySize = 2; }, 16, 0, "ParseDDS: only single 2D textures are supported",
         warn},
        {"depth 2", [](DdsHeader& h) { h.depth = 2; }, 16, 0, "ParseDDS: only single 2D textures are supported", warn},
        {"zero width", [](DdsHeader& h) { h.width = 0; }, 16, 0, "ParseDDS: invalid texture size 0x4", warn},
        {"zero height with huge mip count",
         [](DdsHeader& h) {
             // Both fields are bad, and the expected message shows that the extent is checked
             // before the mip count.
             h.height = 0;
             h.mipCount = 0xFFFFFFFF;
         },
         16, 0, "ParseDDS: invalid texture size 4x0", warn},
        {"huge mip count", [](DdsHeader& h) { h.mipCount = 0xFFFFFFFF; }, 64, 0,
         "ParseDDS: 4294967295 mip levels but a 4x4 texture has at most 3", warn},
        {"one level too many", [](DdsHeader& h) { h.mipCount = 4; }, 64, 0,
         "ParseDDS: 4 mip levels but a 4x4 texture has at most 3", warn},
        {"no texel data", none, 0, 0, "ParseDDS: truncated file (mip 0 of 1)", error},
        {"last level one byte short", [](DdsHeader& h) { h.mipCount = 3; }, 48, 1,
         "ParseDDS: truncated file (mip 2 of 3)", error},
        {"size beyond 64 bits",
         [](DdsHeader& h) {
             // The level needs 2^64 bytes. A size that wrapped to 0 would seem to fit in the 64
             // bytes present.
             h.width = 0xFFFFFFFF;
             h.height = 0xFFFFFFFF;
         },
         64, 0, "ParseDDS: truncated file (mip 0 of 1)", error},
        {"4 GiB level",
         [](DdsHeader& h) {
             // 16384 x 16384 blocks of 16 bytes is 2^32, which would become 0 if the size were cut
             // to 32 bits.
             h.width = 65536;
             h.height = 65536;
         },
         64, 0, "ParseDDS: truncated file (mip 0 of 1)", error},
    };
    for (const DdsCorruption& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh header for each case keeps one edit from leaking into the next.
        DdsHeader h;
        c.edit(h);
        std::vector<std::uint8_t> file = MakeDds(h, c.dataBytes);
        // With three levels and 48 - 1 = 47 bytes, the first two levels fit and the last has 15 of
        // its 16, so the message names mip 2.
        file.resize(file.size() - c.cut);
        LogCapture log;
        ExpectFailed(rhi::ParseDDS(file.data(), file.size(), false));
        ExpectLineOrNone(log, "Rendering", c.message, c.level);
    }
}

TEST(DdsReader, NullBufferFailsSilently) {
    LogCapture log;
    // The size is nonzero and larger than a header, so a length check alone would not stop the
    // parser from reading through the null pointer.
    ExpectFailed(rhi::ParseDDS(nullptr, 1000, true));
    EXPECT_TRUE(log.LinesIn("Rendering").empty());
}

}  // namespace
}  // namespace kavo::test
