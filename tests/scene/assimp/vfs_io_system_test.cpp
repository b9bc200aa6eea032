// The importer's file access: read-only streams over whole files from the
// virtual file system, and their seek rules.

#include "engine/scene/assimp/vfs_io_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "engine/scene/assimp/vfs_io_stream.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

using scene::VfsIOStream;

TEST(VfsIOSystem, OpensReadModesOnlyThroughTheFileSystem) {
    TempDir dir;
    ScopedVfsRoot root(dir.Str());
    WriteTestFile(dir.Path() / "Models/a.bin", "0123456789");
    const scene::ModelFileScope scope("Models/model.gltf", {});
    scene::VfsIOSystem io(scope);
    EXPECT_EQ(io.getOsSeparator(), '/');
    EXPECT_TRUE(io.Exists("Models/a.bin"));
    // Paths in model files may use Windows separators, so both spellings must reach the same file.
    EXPECT_TRUE(io.Exists("Models\\a.bin"));
    EXPECT_FALSE(io.Exists("Models/b.bin"));
    // "rb+a" starts like a read mode, so comparing only the beginning of the mode would wrongly
    // accept it.
    for (const char* mode : {"w", "wb", "a", "rb+a"}) {
        EXPECT_EQ(io.Open("Models/a.bin", mode), nullptr) << mode;
    }
    EXPECT_EQ(io.Open("Models/b.bin", "rb"), nullptr);
    EXPECT_EQ(io.Open("../outside.bin", "rb"), nullptr);  // the content-path rule holds here too
    Assimp::IOStream* stream = io.Open("Models\\a.bin", "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->FileSize(), 10u);
    EXPECT_EQ(stream->Tell(), 0u);
    // A stream goes back through the system that opened it, and closing null must do nothing.
    io.Close(stream);
    io.Close(nullptr);
}

TEST(VfsIOStream, ReadsWholeElementsAndNeverWrites) {
    const std::string text = "0123456789";
    VfsIOStream stream(std::vector<std::uint8_t>(text.begin(), text.end()));
    char buffer[16] = {};
    // An element size of 0 needs its own answer, since working out how many elements fit would
    // divide by zero.
    EXPECT_EQ(stream.Read(buffer, 0, 5), 0u);
    EXPECT_EQ(stream.Read(buffer, 4, 2), 2u);  // 8 bytes
    EXPECT_EQ(std::string(buffer, 8), "01234567");
    // The two leftover bytes are not consumed, so the position stays at 8 and the next read, in
    // single bytes, returns 2 of the 5 it asks for.
    EXPECT_EQ(stream.Read(buffer, 4, 1), 0u);  // 2 bytes left: no whole element
    EXPECT_EQ(stream.Tell(), 8u);
    EXPECT_EQ(stream.Read(buffer, 1, 5), 2u);
    EXPECT_EQ(stream.Tell(), 10u);
    EXPECT_EQ(stream.Write("x", 1, 1), 0u);
    EXPECT_EQ(stream.FileSize(), 10u);
}

TEST(VfsIOStream, SeeksWithinTheFileAndKeepsThePositionOnFailure) {
    // Lets the cases overflow: 4 + (kHuge - 1) wraps to 2, and 10 + kHuge wraps to 9, both of
    // which would look like valid positions.
    constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();
    struct Case {
        const char* label;
        std::size_t start;
        std::size_t offset;
        aiOrigin origin;
        aiReturn result;
        std::size_t position;
    };
    // Every file here has 10 bytes. Position 10, just past the last byte, is allowed and 11 is
    // not; a failed seek must leave the position at `start`.
    const Case cases[] = {
        {"to the size", 0, 10, aiOrigin_SET, aiReturn_SUCCESS, 10},
        {"one byte past the size", 3, 11, aiOrigin_SET, aiReturn_FAILURE, 3},
        {"from the position", 4, 6, aiOrigin_CUR, aiReturn_SUCCESS, 10},
        {"from the position, one past", 4, 7, aiOrigin_CUR, aiReturn_FAILURE, 4},
        {"from the end, zero", 2, 0, aiOrigin_END, aiReturn_SUCCESS, 10},
        {"a huge offset does not wrap to a small target", 4, kHuge - 1, aiOrigin_CUR, aiReturn_FAILURE, 4},
        {"a huge offset from the end", 4, kHuge, aiOrigin_END, aiReturn_FAILURE, 4},
        {"an unknown origin counts from the end", 1, 0, static_cast<aiOrigin>(7), aiReturn_SUCCESS, 10},
    };
    for (const Case& c : cases) {
        VfsIOStream stream(std::vector<std::uint8_t>(10, 0));
        // Each case gets a fresh stream moved to a known start, so no case depends on the one
        // before it.
        ASSERT_EQ(stream.Seek(c.start, aiOrigin_SET), aiReturn_SUCCESS);
        EXPECT_EQ(stream.Seek(c.offset, c.origin), c.result) << c.label;
        EXPECT_EQ(stream.Tell(), c.position) << c.label;
    }
}

}  // namespace
}  // namespace kavo::test
