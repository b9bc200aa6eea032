// A confined folder keeps every write below it: links are refused or removed
// as entries, never followed, and paths that climb out are refused.
#include "engine/core/platform/confined_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/common/temp_dir.h"

namespace kavo::pal {
namespace {

namespace fs = std::filesystem;

class ConfinedFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteTestFile(outside / "keep.txt", "keep me");
        ASSERT_TRUE(folder.Open((dir.Path() / "out").string()));
    }
    test::TempDir dir;
    fs::path outside = dir.Path() / "outside";
    ConfinedFolder folder;
};

TEST_F(ConfinedFolderTest, PathsThatLeaveTheFolderAreRefused) {
    for (const char* path : {"../x", "a/../../x", "/etc/x", "", "."}) {
        EXPECT_FALSE(folder.Replace(path, "x")) << path;
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "x"));
    EXPECT_EQ(folder.RelativeOf(folder.Join("a/b")), "a/b");
    EXPECT_EQ(folder.RelativeOf((dir.Path() / "elsewhere/a").string()), std::nullopt);
}

TEST_F(ConfinedFolderTest, RemovingATreeRemovesLinksWithoutFollowingThem) {
    ASSERT_TRUE(folder.Replace("tree/a/b.txt", "b"));
    fs::create_directory_symlink(outside, dir.Path() / "out/tree/a/link");
    fs::create_symlink(outside / "keep.txt", dir.Path() / "out/tree/file_link");
    ASSERT_TRUE(folder.RemoveTree("tree"));
    EXPECT_FALSE(fs::exists(dir.Path() / "out/tree"));
    EXPECT_EQ(test::ReadTestFile(outside / "keep.txt"), "keep me");

    // Remove takes only a regular file: a link stays, and says so.
    fs::create_symlink(outside / "keep.txt", dir.Path() / "out/l");
    const ConfinedResult removed = folder.Remove("l");
    EXPECT_FALSE(removed);
    EXPECT_EQ(removed.reason, "it is a link (links in the output are never followed)");
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "out/l"));
    EXPECT_TRUE(folder.Remove("missing/file"));
}

TEST_F(ConfinedFolderTest, CopiesKeepTheModeAskedForAndReplaceWhole) {
    test::WriteTestFile(dir.Path() / "src.sh", "#!/bin/sh\n");
    fs::permissions(dir.Path() / "src.sh", fs::perms(0750));
    ASSERT_TRUE(folder.Copy("bin/run.sh", (dir.Path() / "src.sh").string()));
    EXPECT_EQ(fs::status(dir.Path() / "out/bin/run.sh").permissions(), fs::perms(0750));
    ASSERT_TRUE(folder.Replace("bin/run.sh", "new", 0600));
    EXPECT_EQ(test::ReadTestFile(dir.Path() / "out/bin/run.sh"), "new");
    EXPECT_EQ(fs::status(dir.Path() / "out/bin/run.sh").permissions(), fs::perms(0600));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "out/bin"), fs::directory_iterator()), 1);

    // A name that leaves no room for the temporary suffix still writes.
    const std::string longest(255, 'n');
    EXPECT_TRUE(folder.Replace(longest, "long"));
    EXPECT_EQ(test::ReadTestFile(dir.Path() / "out" / longest), "long");
}

// A partial file a killed writer left is removed at the first write into its
// folder; one of a writer that still runs is kept.
TEST_F(ConfinedFolderTest, PartialFilesOfKilledWritersAreSwept) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const fs::path out = dir.Path() / "out/sub";
    const std::string dead = "a.bin.tmp" + std::to_string(child) + "_0";
    const std::string live = "a.bin.tmp" + std::to_string(::getpid()) + "_999";
    test::WriteTestFile(out / dead, "partial");
    test::WriteTestFile(out / live, "mine");
    ASSERT_TRUE(folder.Replace("sub/b.txt", "b"));
    EXPECT_FALSE(fs::exists(out / dead));
    EXPECT_TRUE(fs::exists(out / live));
}

}  // namespace
}  // namespace kavo::pal
