/*
 * Runs file writing, reading, path lookup and the clock against the real system, with the file
 * tests working in temporary folders. Writes are judged by what is left on disk: the target's
 * content, the identity of targets that must not change, and the temporary files beside them.
 * Reads are judged by their status as well as their bytes, since a pipe, a device, a folder and a
 * missing file must be told apart.
 */
#include "engine/core/platform/platform_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/platform/platform_path.h"
#include "engine/core/platform/platform_time.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"
#include "tests/core/platform/file_kinds.h"

namespace kavo::pal {
namespace {

TEST(PlatformFileTest, WriteCreatesMissingParentsAndReadRoundTrips) {
    test::TempDir dir;
    const std::string path = dir / "a/b//c.bin";
    // The explicit length of 5 keeps the null byte and what follows it; built from the literal
    // alone, the string would end after "x".
    const std::string bytes("x\0y\n\r", 5);
    ASSERT_TRUE(WriteFile(path, bytes));
    EXPECT_TRUE(IsRegularFile(path));
    EXPECT_FALSE(IsRegularFile(dir / "a/b"));
    EXPECT_EQ(ReadFile(path), bytes);
    ASSERT_TRUE(WriteFile(path, "shorter"));  // replaces, truncating
    EXPECT_EQ(ReadFile(path), "shorter");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "a/b"), {}), 1);  // no temp left
}

TEST(PlatformFileTest, EmptyFileIsPresentAndMissingFileIsNot) {
    test::TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "empty", ""));
    const auto empty = ReadFile(dir / "empty");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(ReadFile(dir / "missing").has_value());
    EXPECT_FALSE(ReadFile(dir.Str()).has_value());  // a directory is no file
}

TEST(PlatformFileTest, PathWithoutSeparatorWritesInTheWorkingDirectory) {
    test::TempDir dir;
    // The working directory belongs to the whole process, so it is put back before the assertion:
    // a failing ASSERT_TRUE returns at once and would leave later tests running in the temporary
    // folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    const bool ok = WriteFile("plain.txt", "hi");
    std::filesystem::current_path(previous);
    ASSERT_TRUE(ok);
    EXPECT_EQ(test::ReadTestFile(dir.Path() / "plain.txt"), "hi");
}

TEST(PlatformFileTest, WriteFailsWhenParentIsAFile) {
    test::TempDir dir;
    ASSERT_TRUE(WriteFile(dir / "file", "x"));
    // A path component that is a regular file can't be a parent, so neither the write nor the
    // folder creation can succeed below it.
    EXPECT_FALSE(WriteFile(dir / "file/child", "y"));
    EXPECT_FALSE(CreateDirectories(dir / "file/sub"));
    EXPECT_TRUE(CreateDirectories(dir / "new/sub"));
    EXPECT_TRUE(CreateDirectories(dir / "new/sub"));  // existing: no error
}

// Targets that are not regular files are never replaced: the write is
// refused, logged, and the target stays what it was.
TEST(PlatformFileTest, WriteRefusesDevicesPipesFoldersAndLinks) {
    test::TempDir dir;
    test::LogCapture log;
    // This is what link.png points to. Its content is compared at the end, which shows that no
    // write went through the link.
    test::WriteTestFile(dir.Path() / "keep.txt", "keep");
    std::filesystem::create_symlink(dir / "keep.txt", dir / "link.png");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path() / "folder");
    std::vector<std::string> targets = {dir / "link.png", dir / "fifo", dir / "folder"};
    // A null device of our own: a failing test must never replace /dev/null.
    if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        // Making a device node needs privileges, so this target joins the list only where mknod
        // succeeded.
        targets.push_back(dir / "null");
    }
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        struct stat before {};
        // lstat describes the link itself instead of its target. An unchanged inode also rules out
        // a replacement by rename, which would put a different file of its own under the same
        // name.
        ASSERT_EQ(::lstat(target.c_str(), &before), 0);
        const WriteResult result = ReplaceFile(target, "png");
        EXPECT_EQ(result.status, WriteStatus::NotRegular);
        EXPECT_FALSE(WriteFile(target, "png"));
        struct stat after {};
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        EXPECT_EQ(before.st_mode, after.st_mode);
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_TRUE(log.Has("Refused to write '" + target + "': it exists and is not a regular file"));
    }
    EXPECT_EQ(test::ReadTestFile(dir.Path() / "keep.txt"), "keep");
}

// A name planted where the writer's temporary file goes is never written
// through; stale temporaries of writers that are gone are swept, live ones kept.
TEST(PlatformFileTest, TemporaryFilesAreExclusiveAndStaleOnesAreSwept) {
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "victim.txt", "victim");
    const std::string target = dir / "save.dat";
    const unsigned pid = static_cast<unsigned>(::getpid());
    // Occupies the names ending in _0 to _7 for this process, each as a link to victim.txt. A
    // writer that opened one of them without insisting on a new file would overwrite the victim.
    for (int n = 0; n < 8; ++n) {
        std::filesystem::create_symlink(dir / "victim.txt",
                                        target + ".tmp" + std::to_string(pid) + "_" + std::to_string(n));
    }
    // pid_max is at most 2^22, so this writer cannot be running.
    const std::string stale = dir / "old.dat.tmp2147483000_3";
    const std::string live = dir / "old.dat.tmp1_0";  // init always runs
    test::WriteTestFile(stale, "partial");
    test::WriteTestFile(live, "partial");
    // One write to save.dat also has to clear the leftover of old.dat, so the sweep covers the
    // folder and not just temporaries of the file being written.
    ASSERT_TRUE(WriteFile(target, "new"));
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(test::ReadTestFile(dir.Path() / "victim.txt"), "victim");
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));
}

// Whole-file reads of outside files: a pipe or a device never blocks or
// fills memory, and a size limit is checked before reading.
TEST(PlatformFileTest, BoundedReadRefusesPipesDevicesLinksAndLargeFiles) {
    test::TempDir dir;
    ASSERT_TRUE(MakeFileKinds(dir));
    // The limit is inclusive: ten.txt holds ten bytes, so a limit of 9 gives TooLarge and 10 gives
    // Ok. The link appears twice with the same limit, so that only noFollow decides between
    // reading its target and NotRegular.
    const struct {
        std::string path;
        std::uint64_t limit;
        bool noFollow;
        ReadStatus status;
    } cases[] = {
        {dir / "fifo", 100, false, ReadStatus::NotRegular}, {"/dev/zero", 100, false, ReadStatus::NotRegular},
        {dir.Str(), 100, false, ReadStatus::Directory},     {dir / "missing", 100, false, ReadStatus::Missing},
        {dir / "ten.txt", 9, false, ReadStatus::TooLarge},  {dir / "ten.txt", 10, false, ReadStatus::Ok},
        {dir / "link.txt", 10, false, ReadStatus::Ok},      {dir / "link.txt", 10, true, ReadStatus::NotRegular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const BoundedRead read = ReadFileBounded(c.path, c.limit, c.noFollow);
        EXPECT_EQ(read.status, c.status);
        // Any status but Ok must come with empty bytes, so a caller never sees part of a refused
        // file.
        EXPECT_EQ(read.bytes, c.status == ReadStatus::Ok ? "0123456789" : "");
    }
    // The read without a limit has to refuse these too: opening the pipe could wait for a writer,
    // and /dev/zero has no end.
    EXPECT_FALSE(ReadFile(dir / "fifo").has_value());
    EXPECT_FALSE(ReadFile("/dev/zero").has_value());
}

TEST(PlatformPathTest, ExecutablePathAndUserDataDir) {
    const std::string exe = GetExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(IsRegularFile(exe));
    EXPECT_EQ(GetExecutableDir(), std::filesystem::path(exe).parent_path().string());

    test::TempDir dir;
    std::string data;
    {
        const test::ScopedEnv xdg("XDG_DATA_HOME", dir.Str());
        data = GetUserDataDir("KavoEngine");
    }
    EXPECT_EQ(data, dir / "KavoEngine");
    // Nothing in the test makes this folder, so GetUserDataDir itself has to create it.
    EXPECT_TRUE(std::filesystem::is_directory(data));
}

TEST(PlatformTimeTest, ClockIsMonotonic) {
    const double a = GetTimeSeconds();
    const double b = GetTimeSeconds();
    EXPECT_GT(a, 0.0);
    // Equal values are allowed, because two calls can fall within the same clock tick.
    EXPECT_GE(b, a);
}

}  // namespace
}  // namespace kavo::pal
