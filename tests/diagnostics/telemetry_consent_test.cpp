#include "engine/diagnostics/telemetry_consent.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
TEST(TelemetryConsentTest, LinksPipesAndHugeFilesCountAsNeverAsked) {
    test::TempDir dir;
    const std::string path = TelemetryConsentPath(dir.Str());
    const std::string record = R"({"type":"telemetryConsent","enabled":false})";
    test::WriteTestFile(dir / "real.json", record);
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"link", [&] { ASSERT_EQ(::symlink((dir / "real.json").c_str(), path.c_str()), 0); }, "not a regular file"},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
        {"huge", [&] { test::WriteTestFile(path, record + std::string(5000, ' ')); }, "larger than 4096 bytes"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        std::filesystem::remove(path);
        c.make();
        EXPECT_EQ(LoadTelemetryConsent(dir.Str()), std::nullopt) << c.name;
        EXPECT_TRUE(log.Has("LoadTelemetryConsent: '" + path + "' is " + c.reason + " — treating as never-asked"))
            << c.name;
    }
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
