#include "engine/core/platform/platform_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "engine/core/platform/platform_path.h"
#include "engine/core/platform/platform_time.h"
#include "tests/common/temp_dir.h"

namespace kavo::pal {
namespace {

TEST(PlatformFileTest, WriteCreatesMissingParentsAndReadRoundTrips) {
    test::TempDir dir;
    const std::string path = dir / "a/b//c.bin";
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
    EXPECT_FALSE(WriteFile(dir / "file/child", "y"));
    EXPECT_FALSE(CreateDirectories(dir / "file/sub"));
    EXPECT_TRUE(CreateDirectories(dir / "new/sub"));
    EXPECT_TRUE(CreateDirectories(dir / "new/sub"));  // existing: no error
}

TEST(PlatformPathTest, ExecutablePathAndUserDataDir) {
    const std::string exe = GetExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(IsRegularFile(exe));
    EXPECT_EQ(GetExecutableDir(), std::filesystem::path(exe).parent_path().string());

    test::TempDir dir;
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("XDG_DATA_HOME", dir.Str().c_str(), 1);
    const std::string data = GetUserDataDir("KavoEngine");
    if (old != nullptr) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    EXPECT_EQ(data, dir / "KavoEngine");
    EXPECT_TRUE(std::filesystem::is_directory(data));
}

TEST(PlatformTimeTest, ClockIsMonotonic) {
    const double a = GetTimeSeconds();
    const double b = GetTimeSeconds();
    EXPECT_GT(a, 0.0);
    EXPECT_GE(b, a);
}

}  // namespace
}  // namespace kavo::pal
