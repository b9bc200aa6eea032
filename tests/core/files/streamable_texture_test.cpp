/*
 * Saves a small mip chain to disk, then reads it back whole, damaged and cut short to pin down the
 * texture file format. A file is a 32-byte header, one 16-byte record per mip and then the texels.
 * The fixture saves one good file before each test and keeps its bytes, and the tests patch or
 * truncate copies of them. Damaged copies go both through the file-opening path and through the
 * in-memory header and table checks, so the two must agree on refusing them. The writer's own
 * refusals are checked by their exact log messages.
 */
#include "engine/core/files/streamable_texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::rhi {
namespace {

namespace fs = std::filesystem;

// A 32x32 RGBA8 chain of six mips, stored smallest first as the engine's baker does;
// every texel byte encodes its mip so reads can be checked exactly.
StreamableTexture DemoTexture() {
    StreamableTexture texture;
    texture.width = 32;
    texture.height = 32;
    texture.format = 1;
    texture.mips.resize(6);
    std::uint32_t offset = 0;
    // Records are indexed by mip level while texels are appended from the smallest mip up, so mip
    // 5 gets offset 0 and mip 0 the last one. Sizes run 4, 16, 64, 256, 1024 and 4096, which makes
    // 5460 bytes in total.
    for (int mip = 5; mip >= 0; --mip) {
        const std::uint32_t side = 32u >> mip;
        const std::uint32_t size = side * side * 4;
        texture.mips[static_cast<std::size_t>(mip)] = {side, side, offset, size};
        texture.pixels.insert(texture.pixels.end(), size, static_cast<std::uint8_t>(0x10 + mip));
        offset += size;
    }
    return texture;
}

std::vector<std::uint8_t> ToBytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Overwrites four bytes in place, low byte first, whatever the host's byte order. The vector must
// already reach at + 4, since it is not grown here.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

class StreamableTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir / "StreamTest/demo.kavotex";
        // An assertion failing in SetUp keeps the test body from running, so no test works on an
        // empty good buffer.
        ASSERT_TRUE(SaveStreamableTexture(path, DemoTexture()));
        good = ToBytes(test::ReadTestFile(path));
    }
    // Writes a variant of the good file and opens it.
    bool OpenVariant(const std::vector<std::uint8_t>& bytes) {
        // Each variant overwrites the previous one at the same path. Only the verdict is returned;
        // the parsed values are discarded.
        const std::string variant = dir / "variant.kavotex";
        test::WriteTestFile(variant, std::string(bytes.begin(), bytes.end()));
        StreamableTexture texture;
        std::uint32_t count = 0;
        std::uint32_t payload = 0;
        std::ifstream stream;
        return OpenStreamableTexture(variant, texture, count, payload, stream);
    }
    test::TempDir dir;
    std::string path;
    std::vector<std::uint8_t> good;
};

TEST_F(StreamableTextureTest, DemoFileHasTheExactLayout) {
    // 32 header bytes, 6 records of 16 bytes and 5460 texel bytes make 5588.
    ASSERT_EQ(good.size(), 5588u);
    const std::vector<std::uint8_t> header(good.begin(), good.begin() + 32);
    const std::vector<std::uint8_t> expected = {'K', 'T', 'E', 'X', 1, 0, 0, 0, 32, 0, 0, 0, 32,   0,    0, 0,
                                                6,   0,   0,   0,   1, 0, 0, 0, 0,  0, 0, 0, 0x54, 0x15, 0, 0};
    EXPECT_EQ(header, expected);  // payload 5460 = 0x1554
    // Mip 0's record: 32, 32, offset 1364, size 4096.
    const std::vector<std::uint8_t> record0(good.begin() + 32, good.begin() + 48);
    EXPECT_EQ(record0, (std::vector<std::uint8_t>{32, 0, 0, 0, 32, 0, 0, 0, 0x54, 0x05, 0, 0, 0, 0x10, 0, 0}));

    StreamableTexture texture;
    std::uint32_t count = 0;
    std::uint32_t payload = 0;
    std::ifstream stream;
    ASSERT_TRUE(OpenStreamableTexture(path, texture, count, payload, stream));
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(payload, 5460u);
    // Opening leaves the stream just past the table, at byte 128, where the texels begin. Record
    // offsets count from there, not from the start of the file.
    EXPECT_EQ(static_cast<std::uint64_t>(stream.tellg()), 32u + 16u * 6u);
    const std::uint32_t offsets[] = {1364, 340, 84, 20, 4, 0};
    for (std::size_t mip = 0; mip < 6; ++mip) {
        EXPECT_EQ(texture.mips[mip].offset, offsets[mip]) << mip;
        EXPECT_EQ(texture.mips[mip].width, 32u >> mip);
    }
    // Opening reads the description only; texels are fetched one mip at a time below.
    EXPECT_TRUE(texture.pixels.empty());

    for (std::uint32_t mip = 0; mip < 6; ++mip) {
        const StreamedMip loaded = LoadStreamableMip(path, 77, mip);
        ASSERT_TRUE(loaded.success) << mip;
        EXPECT_EQ(loaded.textureId, 77u);
        EXPECT_EQ(loaded.mipIndex, mip);
        // Each mip has its own fill byte, from 0x10 for mip 0 to 0x15 for mip 5, so a read at a
        // wrong offset or of a wrong length would not compare equal.
        EXPECT_EQ(loaded.texels,
                  std::vector<std::uint8_t>(texture.mips[mip].size, static_cast<std::uint8_t>(0x10 + mip)));
    }
    // Six mips make 5 the last valid index, so 6 must fail and hand back no texels.
    const StreamedMip past = LoadStreamableMip(path, 77, 6);
    EXPECT_FALSE(past.success);
    EXPECT_TRUE(past.texels.empty());
}

TEST_F(StreamableTextureTest, CorruptHeadersAndTablesAreRefused) {
    // One damaged field: value replaces the 32-bit word at byte offset at. Mip i's record starts
    // at 32 + 16 * i and holds width, height, offset and size in that order, so 32 + 16 + 12 is
    // the size of mip 1.
    struct Case {
        const char* name;
        std::size_t at;
        std::uint32_t value;
    };
    // Two offset cases aim at the range check for mip 0, which is 4096 bytes long. 1365 + 4096 is
    // 5461, one past the payload, and 0xFFFFF000 + 4096 is exactly 2^32, which a 32-bit sum would
    // turn into 0 and accept. A count of 400 would need a table ending at byte 6432 of a 5588-byte
    // file.
    const Case cases[] = {
        {"magic", 0, 0x5845544Cu},
        {"version 2", 4, 2},
        {"width 0", 8, 0},
        {"height 0", 12, 0},
        {"mip count 0", 16, 0},
        {"format 0", 20, 0},
        {"format 5", 20, 5},
        {"payload one more than the sizes", 28, 5461},
        {"payload one less", 28, 5459},
        {"huge mip count", 16, 0xFFFFFFFFu},  // must be refused without sizing a buffer from it
        {"mip count past the file", 16, 400},
        {"record size 1020 for 16x16", 32 + 16 + 12, 1020},
        {"record size 1023 for 16x16", 32 + 16 + 12, 1023},
        {"offset past the payload", 32 + 8, 1365},
        {"offset wrapping in 32 bits", 32 + 8, 0xFFFFF000u},
        {"width wrapping to size 0 in 32 bits", 32 + 80, 0x40000000u},  // mip 5: 2^30 x 1 x 4 = 2^32
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        PutU32(bytes, c.at, c.value);
        // This case needs three fields changed together, so that the record would look consistent
        // to a check done in 32 bits.
        if (std::strcmp(c.name, "width wrapping to size 0 in 32 bits") == 0) {
            PutU32(bytes, 32 + 84, 1);  // height 1
            PutU32(bytes, 32 + 92, 0);  // size: what u32 arithmetic would compute
        }
        EXPECT_FALSE(OpenVariant(bytes)) << c.name;
        StreamableTexture texture;
        std::uint32_t count = 0;
        std::uint32_t payload = 0;
        std::vector<StreamableMip> mips;
        const bool headerOk = ParseStreamableHeader(bytes.data(), bytes.size(), texture, count, payload);
        // Either step may be the one that refuses. The table check runs only after the header
        // passed, because it takes the format, count and payload the header supplied.
        EXPECT_FALSE(headerOk &&
                     ValidateStreamableMipTable(bytes.data(), bytes.size(), texture.format, count, payload, mips))
            << c.name;
    }

    // Truncations: inside the header (31 bytes), inside the table, and an empty file.
    for (std::size_t length : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{32 + 16 * 6 - 1}}) {
        EXPECT_FALSE(OpenVariant(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(length))))
            << length;
        StreamableTexture texture;
        std::uint32_t count = 0;
        std::uint32_t payload = 0;
        std::vector<StreamableMip> mips;
        if (ParseStreamableHeader(good.data(), length, texture, count, payload)) {
            EXPECT_FALSE(ValidateStreamableMipTable(good.data(), length, texture.format, count, payload, mips));
        }
    }
    EXPECT_FALSE(LoadStreamableMip(dir / "missing.kavotex", 1, 0).success);

    // The reserved word is ignored.
    std::vector<std::uint8_t> reserved = good;
    PutU32(reserved, 24, 0xDEADBEEFu);
    EXPECT_TRUE(OpenVariant(reserved));
}

TEST_F(StreamableTextureTest, MipCutShortByTheEndOfTheFileIsRefused) {
    // Cut inside mip 0 (stored last): mip 0 fails instead of coming back half zero,
    // while the mips fully present still load.
    const std::string cut = dir / "cut.kavotex";
    // Mip 0 occupies the last 4096 bytes, so the cut costs it 100 bytes, while mip 1 ends where
    // mip 0 begins and stays whole.
    test::WriteTestFile(cut, std::string(good.begin(), good.end() - 100));
    const StreamedMip mip0 = LoadStreamableMip(cut, 1, 0);
    EXPECT_FALSE(mip0.success);
    EXPECT_TRUE(mip0.texels.empty());
    const StreamedMip mip1 = LoadStreamableMip(cut, 1, 1);
    EXPECT_TRUE(mip1.success);
    EXPECT_EQ(mip1.texels.size(), 1024u);
}

TEST_F(StreamableTextureTest, WriterChecksAndMessages) {
    test::LogCapture log;
    struct Case {
        const char* name;
        StreamableTexture texture;
        std::string message;
    };
    StreamableTexture noMips = DemoTexture();
    noMips.mips.clear();
    StreamableTexture zeroWidth = DemoTexture();
    zeroWidth.width = 0;
    StreamableTexture format5 = DemoTexture();
    format5.format = 5;
    StreamableTexture shortPixels = DemoTexture();
    shortPixels.pixels.pop_back();
    const Case cases[] = {
        {"no mips", noMips, "SaveStreamableTexture: empty texture"},
        {"zero width", zeroWidth, "SaveStreamableTexture: empty texture"},
        {"format 5", format5, "SaveStreamableTexture: unsupported format 5"},
        {"short pixels", shortPixels, "SaveStreamableTexture: pixel buffer size (5459) doesn't match mip total (5460)"},
    };
    for (const Case& c : cases) {
        // Clearing before each case lets the line count below prove that a refusal logs exactly
        // one message.
        log.Clear();
        const std::string target = dir / "refused/out.kavotex";
        EXPECT_FALSE(SaveStreamableTexture(target, c.texture)) << c.name;
        ASSERT_EQ(log.Lines().size(), 1u) << c.name;
        EXPECT_EQ(log.Lines()[0].message, c.message);
        EXPECT_EQ(log.Lines()[0].category, "Core");
        EXPECT_EQ(log.Lines()[0].level, core::LogLevel::Error);
        EXPECT_FALSE(fs::exists(target)) << c.name;
    }

    log.Clear();
    test::WriteTestFile(dir.Path() / "blocker", "a file, not a folder");
    // The parent path runs through a regular file, so the folder cannot be created.
    const std::string underFile = dir / "blocker/sub/out.kavotex";
    EXPECT_FALSE(SaveStreamableTexture(underFile, DemoTexture()));
    ASSERT_EQ(log.Lines().size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix test; the
    // reason after the colon is left open.
    EXPECT_EQ(log.Lines()[0].message.rfind("SaveStreamableTexture: mkdir failed for '" + underFile + "': ", 0), 0u)
        << log.Lines()[0].message;

    // Rewriting an existing file replaces it whole and leaves no temporary behind.
    StreamableTexture small;
    small.width = small.height = 1;
    small.mips = {{1, 1, 0, 4}};
    small.pixels = {1, 2, 3, 4};
    ASSERT_TRUE(SaveStreamableTexture(path, small));
    EXPECT_EQ(fs::file_size(path), 32u + 16u + 4u);
    // The folder held only the demo file, so a leftover temporary would raise the count to 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()), 1);
}

TEST(StreamableTextureBytesTest, AppendU32LEIsLowByteFirst) {
    std::vector<std::uint8_t> bytes = {9};
    // The existing 9 stays in front, which shows that the bytes are appended and not written over
    // the start.
    AppendU32LE(bytes, 0x01020304u);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{9, 4, 3, 2, 1}));
}

}  // namespace
}  // namespace kavo::rhi
