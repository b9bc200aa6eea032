// The decoders' file bridge over the virtual file system: its eight
// operations and their result codes.
#include <gtest/gtest.h>

#include <string>

#include "engine/audio/private/vfs_file_bridge.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"

namespace kavo::audio {
namespace {

// Each byte of ten.bin is the digit of its own offset, so the text a read returns also shows where
// the cursor stood.
class VfsFileBridgeTest : public ::testing::Test {
protected:
    VfsFileBridgeTest() { kavo::test::WriteTestFile(m_dir.Path() / "Audio" / "ten.bin", "0123456789"); }

private:
    kavo::test::TempDir m_dir;
    // Declared after m_dir because it is built from that directory's path. Members are destroyed
    // in reverse order, so the root also goes away before the directory it points at.
    kavo::test::ScopedVfsRoot m_root{m_dir.Str()};
};

TEST_F(VfsFileBridgeTest, OpenChecksItsArgumentsModeAndTheFile) {
    struct Case {
        const char* path;
        std::uint32_t mode;
        bool nullOutput;
        AudioResult result;
    };
    // Either slash direction reaches the same file. The write bit is refused even when the read
    // bit is set with it, so a combined mode does not fall back to reading.
    const Case cases[] = {
        {"Audio/ten.bin", kVfsOpenRead, false, AudioResult::Success},
        {"Audio\\ten.bin", kVfsOpenRead, false, AudioResult::Success},
        {nullptr, kVfsOpenRead, false, AudioResult::InvalidArgs},
        {"Audio/ten.bin", kVfsOpenRead, true, AudioResult::InvalidArgs},
        {"Audio/ten.bin", kVfsOpenWrite, false, AudioResult::AccessDenied},
        {"Audio/ten.bin", kVfsOpenRead | kVfsOpenWrite, false, AudioResult::AccessDenied},
        {"Audio/none.bin", kVfsOpenRead, false, AudioResult::DoesNotExist},
    };
    for (const Case& c : cases) {
        std::unique_ptr<VfsSoundFile> file;
        // The pointer starts out null in every row, so a failed open must leave it null and only a
        // successful one may fill it.
        EXPECT_EQ(vfs_file_bridge::Open(c.path, c.mode, c.nullOutput ? nullptr : &file), c.result)
            << (c.path ? c.path : "null");
        EXPECT_EQ(file != nullptr, c.result == AudioResult::Success);
    }
    std::unique_ptr<VfsSoundFile> wide;
    EXPECT_EQ(vfs_file_bridge::OpenWide(L"Audio/ten.bin", kVfsOpenRead, &wide), AudioResult::Success);
    // A name outside ASCII is a valid argument that finds no file here, hence DoesNotExist and not
    // InvalidArgs.
    EXPECT_EQ(vfs_file_bridge::OpenWide(L"Audio/n\u00e9.bin", kVfsOpenRead, &wide), AudioResult::DoesNotExist);
    EXPECT_EQ(vfs_file_bridge::OpenWide(nullptr, kVfsOpenRead, &wide), AudioResult::InvalidArgs);
    // Close resets the caller's pointer itself, which the null check after it relies on.
    EXPECT_EQ(vfs_file_bridge::Close(wide), AudioResult::Success);
    EXPECT_EQ(wide, nullptr);
}

TEST_F(VfsFileBridgeTest, ReadsUntilTheEndThenReportsAtEnd) {
    std::unique_ptr<VfsSoundFile> file;
    ASSERT_EQ(vfs_file_bridge::Open("Audio/ten.bin", kVfsOpenRead, &file), AudioResult::Success);
    std::uint64_t size = 0;
    EXPECT_EQ(vfs_file_bridge::Info(*file, &size), AudioResult::Success);
    EXPECT_EQ(size, 10u);

    char buffer[8] = {};
    // 99 is more than any read here can deliver, so a later 0 proves that the bridge wrote the
    // count.
    std::size_t read = 99;
    // Asking for zero bytes is a success, not the end of the file, and leaves the cursor alone:
    // the next read still begins at '0'.
    EXPECT_EQ(vfs_file_bridge::Read(*file, buffer, 0, &read), AudioResult::Success);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(vfs_file_bridge::Read(*file, buffer, 6, &read), AudioResult::Success);
    EXPECT_EQ(std::string(buffer, read), "012345");
    // Only 4 of the 8 requested bytes remain after the first 6. A short read still counts as
    // Success; AtEnd comes from the next call, which finds nothing left.
    EXPECT_EQ(vfs_file_bridge::Read(*file, buffer, 8, &read), AudioResult::Success);
    EXPECT_EQ(std::string(buffer, read), "6789");
    EXPECT_EQ(vfs_file_bridge::Read(*file, buffer, 8, &read), AudioResult::AtEnd);
    EXPECT_EQ(read, 0u);
    std::int64_t cursor = -1;
    EXPECT_EQ(vfs_file_bridge::Tell(*file, &cursor), AudioResult::Success);
    // The cursor stops at the file size. It does not advance by the requested lengths, which would
    // give 6 + 8 + 8 = 22.
    EXPECT_EQ(cursor, 10);

    std::size_t written = 99;
    EXPECT_EQ(vfs_file_bridge::Write(*file, "x", 1, &written), AudioResult::AccessDenied);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(vfs_file_bridge::Close(file), AudioResult::Success);
}

TEST_F(VfsFileBridgeTest, SeeksOnlyWithinTheFile) {
    struct Case {
        std::int64_t start;  // cursor before the seek
        std::int64_t offset;
        VfsSeekOrigin origin;
        AudioResult result;
        std::int64_t cursor;  // afterwards
    };
    // 4 + kHuge does not fit in 64 bits, and -kHuge - 1 is the smallest value of the type, which
    // cannot be negated. Both must be rejected without the arithmetic wrapping round to a valid
    // position.
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
    // Targets from 0 to 10 inclusive are valid. From cursor 4, an offset of -5 relative to Current
    // would land on -1 and fails, while -10 from the End lands exactly on 0. The last row uses an
    // origin value that matches none of the named ones, which is an argument error and not a bad
    // seek.
    const Case cases[] = {
        {0, 10, VfsSeekOrigin::Start, AudioResult::Success, 10},  // exactly the size
        {0, 11, VfsSeekOrigin::Start, AudioResult::BadSeek, 0},   // one byte beyond
        {0, -1, VfsSeekOrigin::Start, AudioResult::BadSeek, 0},
        {4, 3, VfsSeekOrigin::Current, AudioResult::Success, 7},
        {4, -5, VfsSeekOrigin::Current, AudioResult::BadSeek, 4},
        {4, 0, VfsSeekOrigin::End, AudioResult::Success, 10},
        {4, -10, VfsSeekOrigin::End, AudioResult::Success, 0},
        {4, 1, VfsSeekOrigin::End, AudioResult::BadSeek, 4},
        {4, kHuge, VfsSeekOrigin::Current, AudioResult::BadSeek, 4},
        {4, -kHuge - 1, VfsSeekOrigin::End, AudioResult::BadSeek, 4},
        {4, 0, static_cast<VfsSeekOrigin>(3), AudioResult::InvalidArgs, 4},
    };
    for (const Case& c : cases) {
        std::unique_ptr<VfsSoundFile> file;
        ASSERT_EQ(vfs_file_bridge::Open("Audio/ten.bin", kVfsOpenRead, &file), AudioResult::Success);
        // An ASSERT, since the expected results of the relative seeks below mean nothing unless
        // the cursor really stands at c.start.
        ASSERT_EQ(vfs_file_bridge::Seek(*file, c.start, VfsSeekOrigin::Start), AudioResult::Success);
        EXPECT_EQ(vfs_file_bridge::Seek(*file, c.offset, c.origin), c.result) << c.start << " " << c.offset;
        std::int64_t cursor = -1;
        EXPECT_EQ(vfs_file_bridge::Tell(*file, &cursor), AudioResult::Success);
        // A rejected seek must leave the cursor where it was, so in the failing rows this equals
        // c.start.
        EXPECT_EQ(cursor, c.cursor) << c.start << " " << c.offset;
    }
}

}  // namespace
}  // namespace kavo::audio
