/*
 * Checks a log call's path from formatting to its three receivers: a process-wide hook, a list of
 * listeners and the rotating Engine.log. The fixture installs recording callbacks around each
 * test, and a test then opens the logger on a temporary directory, logs, and compares what the
 * callbacks saw with what the file holds. The tests at the end need no logger: they pass text
 * straight to the function that escapes and shortens it for the sinks.
 */
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace kavo::core {
namespace {

struct Seen {
    std::vector<std::string> hookLines;
    std::vector<std::string> listenerMessages;
};
// Global because both callbacks are plain functions without captures. It outlives each fixture, so
// SetUp must empty it or lines from one test would count in the next.
Seen g_seen;

void Hook(LogLevel, const std::string& line) {
    g_seen.hookLines.push_back(line);
}
// Receives category and message apart, while the hook gets one line already prefixed with
// "[category] ". The '|' keeps the two parts distinguishable in a single string.
void Listener(LogLevel, const char* category, const std::string& message, void*) {
    g_seen.listenerMessages.push_back(std::string(category) + "|" + message);
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen = {};
        SetLogHook(&Hook);
        GetLogListeners().push_back({0, &Listener, nullptr});
    }
    // Undoes the process-wide registrations that SetUp made. This runs before the dir member is
    // destroyed, so the logger is shut down while its directory object still exists.
    void TearDown() override {
        ShutdownLogging();
        SetLogHook(nullptr);
        GetLogListeners().clear();
    }
    // Rereads the file on each call. Several tests call it right after Log without FlushLog, so
    // they also rely on a line being readable once Log returns.
    std::string LogFile() const { return test::ReadTestFile(dir.Path() / "Engine.log"); }
    test::TempDir dir;
};

TEST_F(LogTest, CallsBeforeInitAndAfterShutdownAreDropped) {
    Log(LogLevel::Error, "App", "before {}", 1);
    EXPECT_TRUE(g_seen.hookLines.empty());
    EXPECT_TRUE(g_seen.listenerMessages.empty());

    ASSERT_TRUE(InitLogging(dir.Str()));
    Log(LogLevel::Info, "App", "during");
    ShutdownLogging();
    Log(LogLevel::Info, "App", "after");
    FlushLog();  // no logger: must do nothing

    // Exactly one entry proves that the hook, too, missed the calls before init and after
    // shutdown.
    EXPECT_EQ(g_seen.hookLines, std::vector<std::string>{"[App] during"});
    const std::string file = LogFile();
    EXPECT_EQ(file.find("before"), std::string::npos);
    EXPECT_EQ(file.find("after"), std::string::npos);
    EXPECT_NE(file.find("] [info] [App] during\n"), std::string::npos);
}

TEST_F(LogTest, BracesInArgumentsAreWrittenVerbatim) {
    ASSERT_TRUE(InitLogging(dir.Str()));
    // The first argument itself contains braces. Formatting the finished message a second time
    // would treat them as fields, so the expected text keeps them and changes just 1.5 to 1.50.
    Log(LogLevel::Warning, "Core", "value {} {:.2f}", std::string("{not a field} {}"), 1.5);
    EXPECT_EQ(g_seen.hookLines.at(0), "[Core] value {not a field} {} 1.50");
    EXPECT_EQ(g_seen.listenerMessages.at(0), "Core|value {not a field} {} 1.50");
    EXPECT_NE(LogFile().find("[warning] [Core] value {not a field} {} 1.50"), std::string::npos);
}

TEST_F(LogTest, LevelsBelowInfoAndAboveCriticalReachOnlyHookAndListeners) {
    ASSERT_TRUE(InitLogging(dir.Str()));
    Log(LogLevel::Trace, "App", "trace line");
    Log(LogLevel::Debug, "App", "debug line");
    // The cast passes a raw level value of 6. Hook and listener still get it, which makes four
    // lines each, but the file must not.
    Log(static_cast<LogLevel>(6), "App", "level six");
    Log(LogLevel::Critical, "App", "critical line");
    EXPECT_EQ(g_seen.hookLines.size(), 4u);
    EXPECT_EQ(g_seen.listenerMessages.size(), 4u);
    const std::string file = LogFile();
    EXPECT_EQ(file.find("trace line"), std::string::npos);
    EXPECT_EQ(file.find("debug line"), std::string::npos);
    EXPECT_EQ(file.find("level six"), std::string::npos);
    EXPECT_NE(file.find("[critical] [App] critical line"), std::string::npos);
}

TEST_F(LogTest, FilePatternHasDateTimeAndLevel) {
    ASSERT_TRUE(InitLogging(dir.Str()));
    Log(LogLevel::Info, "App", "pattern");
    const std::string file = LogFile();
    // "[YYYY-MM-DD HH:MM:SS.mmm] [info] [App] pattern"
    ASSERT_GE(file.size(), 26u);
    EXPECT_EQ(file[0], '[');
    EXPECT_EQ(file[5], '-');
    EXPECT_EQ(file[11], ' ');
    EXPECT_EQ(file[20], '.');
    // The timestamp fills indexes 1 to 23, so the closing bracket sits at 24. Comparing the whole
    // rest of the file also shows that a single line was written.
    EXPECT_EQ(file.substr(24), "] [info] [App] pattern\n");
}

TEST_F(LogTest, DirectoryWithTrailingSlashAndMissingParentsIsCreated) {
    const std::string nested = dir.Str() + "/a/b/";
    ASSERT_TRUE(InitLogging(nested));
    Log(LogLevel::Info, "App", "x");
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "a" / "b" / "Engine.log"));
}

TEST_F(LogTest, UnwritableDirectoryFailsAndKeepsOldLogger) {
    ASSERT_TRUE(InitLogging(dir.Str()));
    test::WriteTestFile(dir.Path() / "blocker", "file, not a directory");
    // The path names a regular file, so no log directory can be created there. The failed call
    // must leave the logger opened above in use.
    EXPECT_FALSE(InitLogging((dir.Path() / "blocker").string()));
    Log(LogLevel::Info, "App", "still logging");
    EXPECT_NE(LogFile().find("still logging"), std::string::npos);
}

TEST_F(LogTest, RotatesAtFiveMebibytesKeepingThreeFiles) {
    ASSERT_TRUE(InitLogging(dir.Str()));
    // With the callbacks left in place, g_seen would hold two more copies of every 64 KiB line.
    SetLogHook(nullptr);
    GetLogListeners().clear();
    const std::string chunk(64 * 1024, 'x');
    // 16 chunks make 1 MiB, so 5 * 16 * 4 is 20 MiB and 8 more add half a MiB. That is enough for
    // four rotations, so Engine.4.log would appear if more than three old files were kept.
    for (int i = 0; i < 5 * 16 * 4 + 8; ++i) {  // about 20.5 MiB
        Log(LogLevel::Info, "App", "{}", chunk);
    }
    FlushLog();
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "Engine.1.log"));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "Engine.3.log"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "Engine.4.log"));
    EXPECT_LE(std::filesystem::file_size(dir.Path() / "Engine.log"), 5u * 1024u * 1024u);
}

}  // namespace
}  // namespace kavo::core

namespace kavo::core {
namespace {

TEST(LogSinkTextTest, ControlCharactersAreEscapedForTheSinks) {
    // Holds an embedded NUL, so the table builds its string with an explicit length; sizeof less
    // one drops just the terminator.
    static constexpr char kControls[] = "nul\0cr\r esc\x1b[31m del\x7f";
    const std::pair<std::string, std::string> cases[] = {
        {"plain text, tab\tkept", "plain text, tab\tkept"},
        {"forged\n[12:00:00.000] [info] line", "forged\\x0a[12:00:00.000] [info] line"},
        {std::string(kControls, sizeof kControls - 1), "nul\\x00cr\\x0d esc\\x1b[31m del\\x7f"},
        {"utf-8 \xc3\xa9 stays", "utf-8 \xc3\xa9 stays"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(detail::SanitizeForSinks(in), out);
    }
}

// One message can never push the older logs out: a line longer than the
// rotation size (5 MiB) is cut, between characters, with a marker.
TEST(LogSinkTextTest, OverlongLineIsCutBelowTheRotationSize) {
    std::string huge;
    for (int i = 0; i < 3 * 1024 * 1024; ++i) {
        huge += "\xc3\xa9";  // six MiB of two-byte characters
    }
    const std::string text = detail::SanitizeForSinks(huge);
    // The marker's offset equals the number of input bytes kept, because this text has no control
    // characters that escaping would lengthen.
    const std::size_t cut = text.find(" [line cut: ");
    ASSERT_NE(cut, std::string::npos);
    // The extra 1024 bytes leave room below the rotation size for what the file pattern puts
    // before the text.
    EXPECT_LT(text.size(), 5u * 1024 * 1024 - 1024);
    EXPECT_EQ(cut % 2, 0u);  // whole characters kept
    EXPECT_EQ(text.substr(cut), " [line cut: " + std::to_string(huge.size() - cut) + " more bytes]");
    EXPECT_EQ(detail::SanitizeForSinks(huge.substr(0, 1000)), huge.substr(0, 1000));
}

}  // namespace
}  // namespace kavo::core
