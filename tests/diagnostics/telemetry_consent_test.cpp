#include "engine/diagnostics/telemetry_consent.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "engine/diagnostics/telemetry.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::diagnostics {
namespace {

TEST(TelemetryConsentTest, PathJoinsWithOneSlash) {
    EXPECT_EQ(TelemetryConsentPath("Saved"), "Saved/telemetry_consent.json");
    EXPECT_EQ(TelemetryConsentPath("Saved/"), "Saved//telemetry_consent.json");
    EXPECT_EQ(TelemetryConsentPath(""), "/telemetry_consent.json");
}

// Only a missing file means the user was never asked. A file that is there
// but says nothing clear (empty, cut short, garbled, another record, a value
// of the wrong type, a key given twice) is consent not given.
TEST(TelemetryConsentTest, OnlyAClearRecordIsAChoiceAndAnythingElseThereIsNo) {
    struct Case {
        const char* file;  // null: no file
        std::optional<bool> choice;
        bool understood = false;
    };
    const Case cases[] = {
        {nullptr, std::nullopt, true},
        {R"({"type":"telemetryConsent","enabled":false})", false, true},
        {R"({"type":"telemetryConsent","enabled":true})", true, true},
        {"{\n  \"enabled\": true,\n  \"type\": \"telemetryConsent\",\n  \"version\": 7\n}", true, true},
        {"", false},
        {"   \n", false},
        {R"({"type":"telemetryConsent","enab)", false},
        {"{\n  \"enabled\": true,\n  \"type\": \"telemetryConsent\",\n  \"vers", false},
        {"\x01\x02garbage\xff", false},
        {R"({"type":"telemetryConsent","enabled":"false"})", false},
        {R"({"type":"telemetryConsent","enabled":"true"})", false},
        {R"({"type":"telemetryConsent","enabled":0})", false},
        {R"({"type":"telemetryConsent","enabled":1})", false},
        {R"({"type":"telemetryConsent","enabled":null})", false},
        {R"({"type":"telemetryConsent"})", false},
        {R"({"type":"telemetryConsent","enabled":true,"enabled":false})", false},
        {R"({"type":"telemetryConsent","enabled":false,"enabled":true})", false},
        {R"({"type":"telemetryConsent","type":"telemetryConsent","enabled":true})", false},
        {R"({"type":"other","enabled":true})", false},
        {R"({"type":1,"enabled":true})", false},
        {R"({"enabled":true})", false},
        {R"([{"type":"telemetryConsent","enabled":true}])", false},
        {"42", false},
        {"{}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(none)");
        test::LogCapture log;
        test::TempDir dir;
        if (c.file != nullptr) {
            test::WriteTestFile(TelemetryConsentPath(dir.Str()), c.file);
        }
        EXPECT_EQ(LoadTelemetryConsent(dir.Str()), c.choice);
        const bool warned =
            log.Contains("LoadTelemetryConsent: '" + TelemetryConsentPath(dir.Str()) + "' cannot be understood (");
        EXPECT_EQ(warned, !c.understood);
        if (warned) {
            EXPECT_TRUE(log.Lines().back().message.ends_with(" — treating as not given"));
        }
        // And the recorder stays off for it, whatever the default.
        EXPECT_EQ(ApplyTelemetryConsent(dir.Str(), true), c.choice);
        EXPECT_EQ(Telemetry::Get().IsEnabled(), c.choice.value_or(true));
    }
    Telemetry::Get().SetEnabled(true);
}

// Two processes (two windows) with their own recorders on one Saved folder:
// an opt-out written by one reaches the other at its next flush, which
// writes nothing and drops what it held.
TEST(TelemetryConsentTest, AnOptOutInOneProcessReachesAnotherBeforeItsNextFlush) {
    test::TempDir dir;
    const std::string events = dir / "Telemetry/events.ndjson";
    ASSERT_TRUE(SaveTelemetryConsent(dir.Str(), true));
    Telemetry window;
    window.WatchConsent(dir.Str());
    ASSERT_TRUE(window.Record("a", "test", nlohmann::json::object()));
    ASSERT_TRUE(window.Flush(events));
    ASSERT_TRUE(window.Record("b", "test", nlohmann::json::object()));
    ASSERT_TRUE(window.Record("c", "test", nlohmann::json::object()));

    // The other window opts out: its own write of the file.
    ASSERT_TRUE(SaveTelemetryConsent(dir.Str(), false));
    test::LogCapture log;
    const TelemetryFlushResult result = window.Flush(events);
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(result.written, 0);
    EXPECT_EQ(result.dropped, 2);
    EXPECT_FALSE(window.IsEnabled());
    EXPECT_EQ(window.GetBufferedCount(), 0);
    EXPECT_FALSE(window.Record("d", "test", nlohmann::json::object()));
    EXPECT_EQ(test::ReadTestFile(events).find("\"b\""), std::string::npos);
    EXPECT_NE(test::ReadTestFile(events).find("\"a\""), std::string::npos);
    EXPECT_TRUE(log.Has("Telemetry: consent withdrawn in another process; 2 buffered event(s) dropped unwritten"));

    // A consent file turned to junk meanwhile is no consent either.
    window.SetEnabled(true);
    ASSERT_TRUE(SaveTelemetryConsent(dir.Str(), true));
    ASSERT_TRUE(window.Flush(events));
    ASSERT_TRUE(window.Record("e", "test", nlohmann::json::object()));
    test::WriteTestFile(TelemetryConsentPath(dir.Str()), "{\"enabled\": tr");
    EXPECT_EQ(window.Flush(events).dropped, 1);
    EXPECT_FALSE(window.IsEnabled());
    Telemetry::Get().SetEnabled(true);
}

// The consent file is read only when it is a small regular file of its own:
// a link to a valid record is not followed and a named pipe never blocks.
// A file that is there but cannot be read means the user was asked and what
// they answered is unknown: consent not given, and telemetry stays off.
TEST(TelemetryConsentTest, UnreadableFilesCountAsConsentNotGiven) {
    test::TempDir dir;
    const std::string path = TelemetryConsentPath(dir.Str());
    const std::string record = R"({"type":"telemetryConsent","enabled":true})";
    test::WriteTestFile(dir / "real.json", record);
    int sock = -1;
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"link", [&] { ASSERT_EQ(::symlink((dir / "real.json").c_str(), path.c_str()), 0); }, "not a regular file"},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
        {"huge", [&] { test::WriteTestFile(path, record + std::string(5000, ' ')); }, "larger than 4096 bytes"},
        {"folder", [&] { std::filesystem::create_directory(path); }, "a folder"},
        // A socket cannot be opened at all: it is there all the same.
        {"socket",
         [&] {
             sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(path.size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
             ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         },
         "there but cannot be opened"},
    };
    Telemetry& telemetry = Telemetry::Get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        std::filesystem::remove(path);
        c.make();
        EXPECT_EQ(LoadTelemetryConsent(dir.Str()), false);
        EXPECT_TRUE(log.Has("LoadTelemetryConsent: '" + path + "' is " + c.reason + " — treating as not given"))
            << (log.Lines().empty() ? "" : log.Lines().back().message);
        EXPECT_EQ(ApplyTelemetryConsent(dir.Str(), true), false);
        EXPECT_FALSE(telemetry.IsEnabled());
    }
    ::close(sock);
    telemetry.SetEnabled(true);
}

TEST(TelemetryConsentTest, ApplySetsTheRecorderFromTheFileOrTheDefault) {
    test::TempDir dir;
    Telemetry& telemetry = Telemetry::Get();
    EXPECT_EQ(ApplyTelemetryConsent(dir.Str(), false), std::nullopt);
    EXPECT_FALSE(telemetry.IsEnabled());
    EXPECT_EQ(ApplyTelemetryConsent(dir.Str(), true), std::nullopt);
    EXPECT_TRUE(telemetry.IsEnabled());
    ASSERT_TRUE(SaveTelemetryConsent(dir.Str(), false));
    EXPECT_EQ(ApplyTelemetryConsent(dir.Str(), true), false);
    EXPECT_FALSE(telemetry.IsEnabled());
    telemetry.SetEnabled(true);
}

TEST(TelemetryConsentTest, SaveWritesTheSortedIndentedRecord) {
    test::TempDir dir;
    const std::string saved = dir / "a/b/Saved";
    ASSERT_TRUE(SaveTelemetryConsent(saved, true));
    EXPECT_EQ(test::ReadTestFile(TelemetryConsentPath(saved)),
              "{\n  \"enabled\": true,\n  \"type\": \"telemetryConsent\",\n  \"version\": 1\n}");
    ASSERT_TRUE(SaveTelemetryConsent(saved, false));
    EXPECT_EQ(LoadTelemetryConsent(saved), false);
    // Nothing but the record is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(saved), std::filesystem::directory_iterator()), 1);
}

TEST(TelemetryConsentTest, FailedSavesAreReported) {
    test::LogCapture log;
    test::TempDir dir;
    // The Saved path is a file: the directory cannot be made.
    test::WriteTestFile(dir.Path() / "file", "x");
    EXPECT_FALSE(SaveTelemetryConsent(dir / "file", true));
    EXPECT_TRUE(log.Contains("SaveTelemetryConsent: mkdir '" + dir / "file" + "' failed: "));

    // The consent path is a directory: the record cannot replace it.
    const std::string saved = dir / "Saved";
    std::filesystem::create_directories(TelemetryConsentPath(saved));
    EXPECT_FALSE(SaveTelemetryConsent(saved, true));
    EXPECT_TRUE(log.Has("SaveTelemetryConsent: open '" + TelemetryConsentPath(saved) + "' failed"));
}

}  // namespace
}  // namespace kavo::diagnostics
