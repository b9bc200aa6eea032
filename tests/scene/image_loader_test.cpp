#include "engine/scene/image_loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/files/vfs.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

// An uncompressed 32-bit TGA, rows stored top to bottom, texels as BGRA.
std::string MakeTga(int width, int height, const std::vector<std::uint8_t>& rgba) {
    std::string bytes(18, '\0');
    bytes[2] = 2;  // uncompressed true colour
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28;  // 8 alpha bits, top-left origin
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        bytes += static_cast<char>(rgba[i + 2]);
        bytes += static_cast<char>(rgba[i + 1]);
        bytes += static_cast<char>(rgba[i + 0]);
        bytes += static_cast<char>(rgba[i + 3]);
    }
    return bytes;
}

const std::vector<std::uint8_t> kTexels = {
    255, 0, 0,   255, 0,  255, 0,  128,  // top row: red, half-transparent green
    0,   0, 255, 255, 10, 20,  30, 0,    // bottom row: blue, transparent grey
};

// Loads `path` and expects the two by two texels above.
void ExpectLoadsTexels(const std::string& path) {
    int w = 0;
    int h = 0;
    int channels = 0;
    std::uint8_t* pixels = scene::LoadImageRGBA(path, &w, &h, &channels);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(pixels, pixels + 16), kTexels);
    std::free(pixels);
}

TEST(ImageLoader, DecodesThroughTheVfs) {
    TempDir dir;
    WriteTestFile(dir.Path() / "textures/a.tga", MakeTga(2, 2, kTexels));
    ScopedVfsRoot root(dir.Str());
    ExpectLoadsTexels("textures/a.tga");
}

TEST(ImageLoader, FallsBackToTheFileOnDisk) {
    TempDir dir;
    TempDir elsewhere;
    WriteTestFile(elsewhere.Path() / "b.tga", MakeTga(2, 2, kTexels));
    ScopedVfsRoot root(dir.Str());
    // An absolute path is not content the VFS serves; the disk still has it.
    ExpectLoadsTexels(elsewhere / "b.tga");
}

TEST(ImageLoader, FailuresLogOneLineAndReturnNull) {
    TempDir dir;
    WriteTestFile(dir.Path() / "garbage.png", "not an image at all");
    WriteTestFile(dir.Path() / "huge.tga", MakeTga(20000, 20000, {}));
    WriteTestFile(dir.Path() / "empty.png", "");
    ScopedVfsRoot root(dir.Str());
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"missing.png", "Failed to load image: missing.png (can't fopen)"},
        {"garbage.png", "Failed to load image: garbage.png (unknown image type)"},
        {"huge.tga", "Failed to load image: huge.tga (image too large: 20000x20000)"},
        // Empty in the VFS, so read from disk by the same relative path: not there.
        {"empty.png", "Failed to load image: empty.png (can't fopen)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        int w = -1;
        int h = -1;
        int channels = -1;
        EXPECT_EQ(scene::LoadImageRGBA(c.path, &w, &h, &channels), nullptr);
        EXPECT_EQ(w, -1);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].category, "Rendering");
        EXPECT_EQ(log.Lines()[0].level, core::LogLevel::Error);
        EXPECT_EQ(log.Lines()[0].message, c.message);
    }
}

TEST(ImageLoader, TruncatedPngFails) {
    TempDir dir;
    // PNG signature and the start of an IHDR chunk, cut short.
    WriteTestFile(dir.Path() / "cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0", 18));
    ScopedVfsRoot root(dir.Str());
    LogCapture log;
    int w = 0;
    int h = 0;
    int channels = 0;
    EXPECT_EQ(scene::LoadImageRGBA("cut.png", &w, &h, &channels), nullptr);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].message.rfind("Failed to load image: cut.png (", 0), 0u);
}

}  // namespace
}  // namespace kavo::test
