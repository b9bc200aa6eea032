#include "engine/diagnostics/telemetry_consent.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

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

TEST(TelemetryConsentTest, LoadAcceptsOnlyAConsentRecord) {
    struct Case {
        const char* file;  // null: no file
        std::optional<bool> choice;
        bool parseWarning;
    };
    const Case cases[] = {
        {nullptr, std::nullopt, false},
        {R"({"type":"telemetryConsent","enabled":false})", false, false},
        {"{\n  \"enabled\": true,\n  \"type\": \"telemetryConsent\",\n  \"version\": 7\n}", true, false},
        {R"({"type":"telemetryConsent","enabled":"false"})", std::nullopt, false},
        {R"({"type":"other","enabled":false})", std::nullopt, false},
        {R"({"type":1,"enabled":false})", std::nullopt, false},
        {R"({"enabled":false})", std::nullopt, false},
        {R"([{"type":"telemetryConsent","enabled":false}])", std::nullopt, false},
        {"42", std::nullopt, false},
        {R"({"type":"telemetryConsent","enab)", std::nullopt, true},
        {"", std::nullopt, true},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        test::TempDir dir;
        if (c.file != nullptr) {
            test::WriteTestFile(TelemetryConsentPath(dir.Str()), c.file);
        }
        EXPECT_EQ(LoadTelemetryConsent(dir.Str()), c.choice) << (c.file ? c.file : "(none)");
        const bool warned =
            log.Contains("LoadTelemetryConsent: parse '" + TelemetryConsentPath(dir.Str()) + "' failed: ");
        EXPECT_EQ(warned, c.parseWarning) << (c.file ? c.file : "(none)");
        if (warned) {
            EXPECT_TRUE(log.Lines().back().message.ends_with(" — treating as never-asked"));
        }
    }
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
