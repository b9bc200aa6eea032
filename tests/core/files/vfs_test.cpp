/*
 * Checks which source answers when the virtual file system is asked for a path. Delta overlays
 * come first, then mounted paks in mount order, then loose files under the project folder and the
 * root. The fixture gives the same names different contents in each place, so the text that comes
 * back tells which source was used. Separate tests cover damaged paks and deltas, paths that try
 * to leave the root, and the difference between content paths and paths typed by the user.
 */
#include "engine/core/files/vfs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/core/files/delta_pak.h"
#include "engine/core/files/dlc_mount_manager.h"
#include "engine/core/files/pak_writer.h"
#include "tests/common/delta_pak_builder.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::core {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Turns a failed read into a marker string, so that it differs from an empty file and shows up
// readably in a failed comparison.
std::string Text(const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

DeltaPak Delta(const std::vector<test::DeltaFile>& files) {
    DeltaPakParseResult r = ParseDeltaPak(test::BuildDeltaPak(files));
    EXPECT_EQ(r.status, DeltaPakStatus::Ok);
    // The explicit move is needed because returning a member of a local object would otherwise
    // copy it.
    return std::move(r.delta);
}

class VfsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteTestFile(dir.Path() / "loose" / "a.txt", "loose a");
        test::WriteTestFile(dir.Path() / "loose" / "only_loose.txt", "loose only");
        test::WriteTestFile(dir.Path() / "loose" / "Dir" / "b.txt", "loose b");
        std::filesystem::create_directories(dir.Path() / "loose" / "folder");
        vfs.SetRootDirectory(dir / "loose");

        PakWriter first;
        // 400 equal bytes compress well, so reading this entry also exercises decompression.
        first.AddBytes("a.txt", Bytes(std::string(400, 'p')));
        first.AddBytes("Dir/b.txt", Bytes("pak1 b"));
        first.AddBytes("both.txt", Bytes("pak1 both"));
        ASSERT_TRUE(first.Write(dir / "first.pak"));
        PakWriter second;
        second.AddBytes("both.txt", Bytes("pak2 both"));
        second.AddBytes("c.txt", Bytes("pak2 c"));
        ASSERT_TRUE(second.Write(dir / "second.pak"));
    }

    test::TempDir dir;
    VFS vfs;
};

TEST_F(VfsTest, LooseFilesAndBackslashes) {
    EXPECT_EQ(Text(vfs.ReadFile("a.txt")), "loose a");
    EXPECT_EQ(Text(vfs.ReadFile("Dir\\b.txt")), "loose b");
    EXPECT_TRUE(vfs.Exists("Dir\\b.txt"));
    // Lookup is case-sensitive; only the backslash is treated as another way to write a separator.
    EXPECT_FALSE(vfs.Exists("dir/b.txt"));
    EXPECT_FALSE(vfs.Exists("folder"));  // a directory is not a file
    EXPECT_FALSE(vfs.ReadFile("folder"));
    EXPECT_FALSE(vfs.Exists("nothing.txt"));
    EXPECT_FALSE(vfs.ReadFile("nothing.txt"));
}

TEST_F(VfsTest, PaksAnswerBeforeLooseFilesInMountOrder) {
    ASSERT_TRUE(vfs.MountPak(dir / "first.pak"));
    ASSERT_TRUE(vfs.MountPak(dir / "second.pak"));
    EXPECT_EQ(Text(vfs.ReadFile("a.txt")), std::string(400, 'p'));  // LZ4 entry
    EXPECT_EQ(Text(vfs.ReadFile("Dir\\b.txt")), "pak1 b");
    EXPECT_EQ(Text(vfs.ReadFile("both.txt")), "pak1 both");  // equal priority: first mounted wins
    EXPECT_EQ(Text(vfs.ReadFile("c.txt")), "pak2 c");
    EXPECT_EQ(Text(vfs.ReadFile("only_loose.txt")), "loose only");
    EXPECT_TRUE(vfs.Exists("c.txt"));
    EXPECT_FALSE(vfs.Exists("C.txt"));

    // The pak that lists a name answers even when its file has gone.
    std::filesystem::remove(dir.Path() / "first.pak");
    // A loose a.txt still exists, so an empty result proves that there is no fallback to disk.
    // Exists stays true because the name is still listed by the mounted pak, while ReadFile needs
    // the pak's data.
    EXPECT_FALSE(vfs.ReadFile("a.txt"));
    EXPECT_TRUE(vfs.Exists("a.txt"));
}

TEST_F(VfsTest, BadPakIsNotMounted) {
    test::LogCapture log;
    // The text is 42 bytes, longer than a 32-byte pak header, so it is refused for its content and
    // not merely for being too short.
    test::WriteTestFile(dir.Path() / "junk.pak", "not a pak at all, just some bytes here....");
    EXPECT_FALSE(vfs.MountPak(dir / "junk.pak"));
    EXPECT_TRUE(log.Has("Invalid pak file: " + (dir / "junk.pak")));
    EXPECT_FALSE(vfs.MountPak(dir / "none.pak"));
    EXPECT_TRUE(vfs.MountedPaks().empty());
}

TEST_F(VfsTest, DeltaOverlayHidesAndReplaces) {
    ASSERT_TRUE(vfs.MountPak(dir / "first.pak"));
    // The manager works on the overlay owned by vfs, so mounting and unmounting take effect in the
    // very next lookup.
    DlcMountManager dlc(vfs.GetDeltaOverlay());
    // The third value marks a removal: a.txt has to disappear although two lower sources hold it.
    ASSERT_TRUE(dlc.Mount("patch1", Delta({{"a.txt", "", true}, {"both.txt", "delta1 both"}, {"new.txt", "new1"}})));
    EXPECT_FALSE(vfs.Exists("a.txt"));  // removed: pak and disk both hold it
    EXPECT_FALSE(vfs.ReadFile("a.txt"));
    EXPECT_EQ(Text(vfs.ReadFile("both.txt")), "delta1 both");
    EXPECT_EQ(Text(vfs.ReadFile("new.txt")), "new1");

    // The later delta wins, even over an earlier removal, so a.txt comes back with new content.
    ASSERT_TRUE(dlc.Mount("patch2", Delta({{"a.txt", "delta2 a"}, {"new.txt", "new2"}})));
    EXPECT_EQ(Text(vfs.ReadFile("a.txt")), "delta2 a");
    EXPECT_EQ(Text(vfs.ReadFile("new.txt")), "new2");

    // Unmounting uncovers the layer below: the removal of a.txt and new1 from patch1 apply again,
    // and once patch1 goes too, the pak answers.
    ASSERT_TRUE(dlc.Unmount("patch2"));
    EXPECT_FALSE(vfs.Exists("a.txt"));
    EXPECT_EQ(Text(vfs.ReadFile("new.txt")), "new1");
    ASSERT_TRUE(dlc.Unmount("patch1"));
    EXPECT_EQ(Text(vfs.ReadFile("a.txt")), std::string(400, 'p'));
    EXPECT_EQ(Text(vfs.ReadFile("both.txt")), "pak1 both");
    EXPECT_FALSE(vfs.Exists("new.txt"));
}

TEST_F(VfsTest, DeltaEntryOutsideItsPayload) {
    test::LogCapture log;
    DeltaPak delta;
    // The payload holds 6 bytes, while 3 and 10 add up to 13. The entry is pushed directly onto
    // the overlay without going through ParseDeltaPak, so it is the check made while reading that
    // has to catch it.
    delta.entries.push_back({"x.txt", 1, 3, 10});
    delta.payload = Bytes("abcdef");
    vfs.GetDeltaOverlay()->Push("bad", std::move(delta));
    EXPECT_FALSE(vfs.ReadFile("x.txt"));
    EXPECT_TRUE(log.Has("VFS: delta entry 'x.txt' has out-of-range payload range"));
}

TEST_F(VfsTest, ContentPathsMayNotLeaveTheRoot) {
    test::WriteTestFile(dir.Path() / "secret.txt", "secret");
    test::LogCapture log;
    // The root is the loose folder, so this path names a file that really exists one level up. The
    // empty result therefore comes from the refusal and not from a missing file.
    EXPECT_FALSE(vfs.ReadFile("../secret.txt"));
    EXPECT_FALSE(vfs.ReadFile("..\\secret.txt"));
    EXPECT_FALSE(vfs.Exists("Dir/../../secret.txt"));
    EXPECT_FALSE(vfs.ReadFile(dir / "secret.txt"));
    EXPECT_TRUE(log.Has("VFS: refused path '../secret.txt' (absolute or outside the content root)"));
    // Parent steps are allowed as long as the resolved path stays inside the root.
    EXPECT_EQ(Text(vfs.ReadFile("Dir/../a.txt")), "loose a");

    // Paths the user typed (--project, --scene) open as given.
    EXPECT_EQ(Text(vfs.ReadFile("../secret.txt", VfsPathSource::User)), "secret");
    EXPECT_EQ(Text(vfs.ReadFile(dir / "secret.txt", VfsPathSource::User)), "secret");
    EXPECT_TRUE(vfs.Exists(dir / "secret.txt", VfsPathSource::User));
}

TEST(VfsWorkingDirectoryTest, EmptyRootReadsRelativeToWorkingDirectory) {
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "cwd.txt", "here");
    const auto previous = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is put back before the check and
    // before the temporary folder goes out of scope.
    std::filesystem::current_path(dir.Path());
    VFS vfs;
    const std::string got = Text(vfs.ReadFile("cwd.txt"));
    std::filesystem::current_path(previous);
    EXPECT_EQ(got, "here");
    EXPECT_EQ(&VFS::Get(), &VFS::Get());
}

}  // namespace
}  // namespace kavo::core

namespace kavo::core {
namespace {

// A loose project's folder answers content paths first, whether they are
// written from the project folder or from the folder that holds it; the
// root answers what the project lacks, and a user's own path stays as given.
TEST(VfsProjectFolderTest, ContentPathsResolveFromTheProjectFolder) {
    test::TempDir dir;
    const std::string project = (dir.Path() / "repo/projects/Game").string();
    test::WriteTestFile(dir.Path() / "repo/projects/Game/Data/arena.json", "project arena");
    test::WriteTestFile(dir.Path() / "cwd/Data/arena.json", "working folder arena");
    test::WriteTestFile(dir.Path() / "cwd/Data/only_here.json", "root only");
    VFS vfs;
    vfs.SetRootDirectory((dir.Path() / "cwd").string());
    EXPECT_EQ(Text(vfs.ReadFile("Data/arena.json")), "working folder arena");  // no project: the root

    vfs.SetProjectDirectory(project);
    struct Case {
        const char* key;
        std::string path;
    };
    // A leading projects/Game/ or Game/ is dropped, so three spellings reach one file. Game alone
    // has nothing after it and is taken as a name inside the project, and an absolute path yields
    // an empty string.
    for (const Case& c : {Case{"Data/arena.json", project + "/Data/arena.json"},
                          Case{"projects/Game/Data/arena.json", project + "/Data/arena.json"},
                          Case{"Game/Data/arena.json", project + "/Data/arena.json"},
                          Case{"Game", project + "/Game"}, Case{"/abs/x", ""}}) {
        EXPECT_EQ(vfs.ProjectPath(c.key), c.path) << c.key;
    }
    EXPECT_EQ(Text(vfs.ReadFile("Data/arena.json")), "project arena");
    EXPECT_EQ(Text(vfs.ReadFile("projects/Game/Data/arena.json")), "project arena");
    EXPECT_TRUE(vfs.Exists("projects/Game/Data/arena.json"));
    EXPECT_EQ(Text(vfs.ReadFile("Data/only_here.json")), "root only");
    // A user's path skips the project folder and resolves from the root, which holds a different
    // arena.json.
    EXPECT_EQ(Text(vfs.ReadFile("Data/arena.json", VfsPathSource::User)), "working folder arena");

    // An empty string turns the project folder off again.
    vfs.SetProjectDirectory("");
    EXPECT_EQ(Text(vfs.ReadFile("Data/arena.json")), "working folder arena");
}

}  // namespace
}  // namespace kavo::core
