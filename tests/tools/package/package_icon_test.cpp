// The packaged program's icon: the .ico checks, and the largest usable image
// written as a PNG.

#include "engine/tools/package/package_icon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/image_compare.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// Builds small .ico files in memory, some of them damaged on purpose, and checks what the icon
// exporter returns, reports and writes for each. The helpers append fields in the order of the
// file format, lowest byte first, and tests then patch single bytes at fixed positions. Changing
// the layout the helpers produce therefore moves what those patches hit.
void Put16(Bytes& b, unsigned v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x12345678 is stored as 78 56 34 12.
void Put32(Bytes& b, unsigned v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// The width is also written as the height and need not match the image. It is stored in one byte,
// where 0 stands for 256 in this format.
struct Entry {
    unsigned width;
    Bytes image;
};

// An .ico holding the images in order, each placed after the directory.
Bytes Ico(const std::vector<Entry>& entries) {
    Bytes file;
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, static_cast<unsigned>(entries.size()));
    // Images start after the 6-byte header and 16 bytes per entry. With two 64-byte images the
    // first is at 6 + 32 = 38 and the second at 102.
    unsigned offset = 6 + 16 * static_cast<unsigned>(entries.size());
    for (const Entry& e : entries) {
        file += static_cast<char>(e.width);
        file += static_cast<char>(e.width);
        file += '\0';
        file += '\0';
        Put16(file, 1);
        // The directory says 32 bits for every entry, even if the image holds 24 or 8; the depth
        // that counts is in the image's own header.
        Put16(file, 32);
        Put32(file, static_cast<unsigned>(e.image.size()));
        Put32(file, offset);
        offset += static_cast<unsigned>(e.image.size());
    }
    for (const Entry& e : entries) {
        file += e.image;
    }
    return file;
}

// A 2x2 bitmap image: BITMAPINFOHEADER, bottom-up BGR(A) rows, AND mask.
Bytes Bitmap2x2(unsigned bits) {
    Bytes b;
    Put32(b, 40);
    Put32(b, 2);
    Put32(b, 4);  // colour and mask rows
    Put16(b, 1);
    Put16(b, bits);
    // Six zero fields bring the header from 16 to its declared 40 bytes.
    for (int i = 0; i < 6; ++i) {
        Put32(b, 0);
    }
    // Bottom row first: blue, white; then the top row: red, green.
    const unsigned char bottom[2][4] = {{255, 0, 0, 128}, {255, 255, 255, 255}};
    const unsigned char top[2][4] = {{0, 0, 255, 255}, {0, 255, 0, 64}};
    for (const auto* row : {bottom, top}) {
        Bytes line;
        for (int x = 0; x < 2; ++x) {
            // With 24 bits only three bytes per pixel are taken, which drops the alpha.
            line.append(reinterpret_cast<const char*>(row[x]), bits / 8);
        }
        // Rows are padded to a multiple of four bytes: 6 bytes at 24 bits become 8, and 8 bytes at
        // 32 bits stay 8.
        line.resize((line.size() + 3) / 4 * 4, '\0');
        b += line;
    }
    // AND mask, bottom row first: the bottom-right pixel is transparent.
    Bytes mask(8, '\0');
    // The highest bit is the leftmost pixel, so 0x40 marks the second one; each mask row takes
    // four bytes.
    mask[0] = static_cast<char>(0x40);
    b += mask;
    return b;
}

TEST(PackageIcon, RefusesFilesThatAreNoIcon) {
    TempDir dir;
    Bytes zeroCount;
    Put16(zeroCount, 0);
    Put16(zeroCount, 1);
    Put16(zeroCount, 0);
    Bytes cursor = Ico({{16, Bitmap2x2(32)}});
    // Byte 2 is the type field: 1 is an icon, 2 a cursor.
    cursor[2] = 2;
    Bytes truncated = Ico({{16, Bitmap2x2(32)}});
    // Byte 4 is the low byte of the count. 200 entries would need 6 + 16 * 200 = 3206 bytes, but
    // the file has 86.
    truncated[4] = static_cast<char>(200);  // a directory longer than the file
    Bytes emptyImage = Ico({{16, Bitmap2x2(32)}});
    // Bytes 14 to 17 are the image size in the first entry: 6 for the header plus 8 into the
    // entry.
    emptyImage.replace(14, 4, Bytes(4, '\0'));
    Bytes pastTheEnd = Ico({{16, Bitmap2x2(32)}, {32, Bitmap2x2(32)}});
    // The last image is now one byte shorter than its entry says. The first is intact, yet the
    // file is refused as a whole.
    pastTheEnd.pop_back();

    const std::pair<Bytes, const char*> cases[] = {
        {"\0\0\1\0\1", "not an .ico file: "}, {zeroCount, "not an .ico file: "}, {cursor, "not an .ico file: "},
        {truncated, "truncated .ico: "},      {emptyImage, "corrupt .ico entry in "},
        {pastTheEnd, "corrupt .ico entry in "},
    };
    int n = 0;
    for (const auto& [bytes, message] : cases) {
        const fs::path ico = dir.Path() / ("case" + std::to_string(n++) + ".ico");
        WriteTestFile(ico, bytes);
        // Filled beforehand to show that the message replaces the old text and is not appended to
        // it.
        std::string error = "untouched";
        EXPECT_FALSE(tools::ExportIconPng(ico.string(), (dir.Path() / "out.png").string(), error));
        EXPECT_EQ(error, message + ico.string());
        EXPECT_FALSE(fs::exists(dir.Path() / "out.png"));
    }
    std::string error;
    EXPECT_FALSE(tools::ExportIconPng((dir.Path() / "missing.ico").string(), "x.png", error));
    EXPECT_EQ(error, "not an .ico file: " + (dir.Path() / "missing.ico").string());
}

TEST(PackageIcon, BitmapsBecomePngPixelForPixel) {
    TempDir dir;
    struct Case {
        unsigned bits;
        std::vector<std::uint8_t> rgba;  // top row first
    };
    // At 32 bits the stored alpha counts and the mask does not: the bottom-right pixel stays 255
    // although its mask bit is set. At 24 bits that bit makes it 0 and the others become 255.
    const Case cases[] = {
        {32, {255, 0, 0, 255, 0, 255, 0, 64, 0, 0, 255, 128, 255, 255, 255, 255}},
        {24, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0}},  // alpha from the mask
    };
    for (const Case& c : cases) {
        const fs::path ico = dir.Path() / "icon.ico";
        const fs::path png = dir.Path() / "icon.png";
        WriteTestFile(ico, Ico({{2, Bitmap2x2(c.bits)}}));
        std::string error;
        ASSERT_TRUE(tools::ExportIconPng(ico.string(), png.string(), error)) << error;
        const RgbaImage image = LoadPng(png);
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.pixels, c.rgba) << c.bits;
    }
}

TEST(PackageIcon, TheLargestUsableImageWins) {
    TempDir dir;
    RgbaImage pixels;
    pixels.width = 3;
    pixels.height = 3;
    pixels.pixels.assign(3 * 3 * 4, 200);
    ASSERT_TRUE(WritePng(dir.Path() / "stored.png", pixels));
    const Bytes png = ReadTestFile(dir.Path() / "stored.png");
    Bytes eightBit = Bitmap2x2(32);
    // Byte 14 of the bitmap header is the low byte of its bit depth.
    eightBit[14] = 8;  // palette images are not converted

    // A PNG entry is written as stored; a larger image that cannot be shown
    // does not displace it.
    const fs::path ico = dir.Path() / "icon.ico";
    // The last entry claims 256 pixels and is the largest, but cannot be converted. Of the other
    // two, 48 beats 16, going by the directory since the PNG is really 3x3.
    WriteTestFile(ico, Ico({{16, Bitmap2x2(32)}, {48, png}, {0, eightBit}}));
    std::string error;
    ASSERT_TRUE(tools::ExportIconPng(ico.string(), (dir.Path() / "out.png").string(), error)) << error;
    // Equal bytes show that the PNG was copied and not encoded again.
    EXPECT_EQ(ReadTestFile(dir.Path() / "out.png"), png);

    WriteTestFile(ico, Ico({{16, eightBit}}));
    EXPECT_FALSE(tools::ExportIconPng(ico.string(), (dir.Path() / "none.png").string(), error));
    EXPECT_EQ(error, "no usable image in " + ico.string());
}

}  // namespace
}  // namespace kavo::test
