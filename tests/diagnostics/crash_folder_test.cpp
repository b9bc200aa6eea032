// The crash folder's tidy at start-up: lost reports said and removed, the
// oldest past the limit pruned, reports still being written left alone.
#include "engine/diagnostics/crash_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::diagnostics {
namespace {

namespace fs = std::filesystem;

// A file written `age` seconds ago.
void WriteAged(const std::string& path, const std::string& bytes, std::time_t age) {
    test::WriteTestFile(path, bytes);
    const timespec when{std::time(nullptr) - age, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void WriteReport(const test::TempDir& dir, const std::string& stem, std::time_t age, bool dump = true) {
    if (dump) {
        WriteAged(dir / (stem + ".dmp"), "MDMP", age);
    }
    WriteAged(dir / (stem + ".json"), "{}", age);
    WriteAged(dir / (stem + ".log"), "log", age);
}

std::size_t CountFiles(const test::TempDir& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));
}

TEST(CrashFolderTest, KeepsTheNewestReportsAndRemovesTheOldestPastTheLimit) {
    test::TempDir dir;
    constexpr std::size_t kReports = kMaxCrashReports + 7;
    for (std::size_t i = 0; i < kReports; ++i) {
        // Older reports have older files; the names say nothing of age.
        WriteReport(dir, "crash_" + std::to_string(1000 - i), static_cast<std::time_t>(100 + i));
    }
    test::WriteTestFile(dir / "notes.txt", "not a report");
    test::LogCapture log;
    const CrashFolderTidy tidy = TidyCrashFolder(dir.Str());
    EXPECT_EQ(tidy.pruned, 7u);
    EXPECT_EQ(tidy.lost, 0u);
    EXPECT_EQ(CountFiles(dir), 3 * kMaxCrashReports + 1);
    for (std::size_t i = 0; i < kReports; ++i) {
        EXPECT_EQ(fs::exists(dir / ("crash_" + std::to_string(1000 - i) + ".dmp")), i < kMaxCrashReports) << i;
    }
    EXPECT_TRUE(log.Has("Crash folder '" + dir.Str() + "': removed the 7 oldest report(s), keeping the newest 20"));
    // At the limit nothing more goes.
    EXPECT_EQ(TidyCrashFolder(dir.Str()).pruned, 0u);
}

// A crash on a full disk leaves empty or dumpless files that no listing
// shows: the next start says a report was lost and removes them, but never
// touches a report whose writer still holds its lock or just wrote it.
TEST(CrashFolderTest, LostReportsAreSaidAndRemovedButOneBeingWrittenIsLeftAlone) {
    test::TempDir dir;
    WriteReport(dir, "crash_good", 60);
    WriteReport(dir, "crash_nodump", 60, false);
    WriteAged(dir / "crash_emptydump.dmp", "", 60);
    WriteAged(dir / "crash_emptydump.json", "", 60);
    WriteAged(dir / "crash_emptylog.dmp", "MDMP", 60);
    WriteAged(dir / "crash_emptylog.log", "", 60);
    WriteAged(dir / "crash_writing.json", "", 60);  // its writer holds the lock
    WriteAged(dir / "crash_fresh.json", "", 0);     // just created, lock not yet taken
    const int writer = ::open((dir / "crash_writing.json").c_str(), O_RDONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    test::LogCapture log;
    const CrashFolderTidy tidy = TidyCrashFolder(dir.Str());
    ::close(writer);
    EXPECT_EQ(tidy.lost, 2u);
    EXPECT_EQ(tidy.emptyParts, 1u);
    EXPECT_FALSE(fs::exists(dir / "crash_nodump.json"));
    EXPECT_FALSE(fs::exists(dir / "crash_nodump.log"));
    EXPECT_FALSE(fs::exists(dir / "crash_emptydump.dmp"));
    EXPECT_FALSE(fs::exists(dir / "crash_emptydump.json"));
    EXPECT_TRUE(fs::exists(dir / "crash_emptylog.dmp"));
    EXPECT_FALSE(fs::exists(dir / "crash_emptylog.log"));
    EXPECT_TRUE(fs::exists(dir / "crash_good.dmp"));
    EXPECT_TRUE(fs::exists(dir / "crash_writing.json"));
    EXPECT_TRUE(fs::exists(dir / "crash_fresh.json"));
    EXPECT_TRUE(log.Has("Crash folder '" + dir.Str() +
                        "': 2 crash report(s) lost (written without a minidump, the disk full?) and 1 empty file(s) "
                        "removed"));
}

}  // namespace
}  // namespace kavo::diagnostics
