// The `telemetry` console command in process, and the consent it stores
// carried across two runs of the executable.
#include "engine/app/online/telemetry_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/diagnostics/telemetry.h"
#include "tests/common/engine_process.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

using diagnostics::Telemetry;

TEST(TelemetryCommandTest, RepliesForEverySubCommand) {
    test::LogCapture log;
    test::TempDir dir;
    const std::string saved = dir / "Saved";
    Telemetry& telemetry = Telemetry::Get();
    telemetry.SetEnabled(true);
    ASSERT_TRUE(telemetry.Flush(dir / "drain.ndjson"));  // start from an empty ring

    struct Case {
        core::ConsoleArgs args;
        std::string reply;
    };
    const std::string events = saved + "/Telemetry/events.ndjson";
    const Case cases[] = {
        {{}, "telemetry enabled=true, 0 event(s) in ring"},
        {{"help"}, "telemetry enabled=true, 0 event(s) in ring"},
        {{"event"}, "usage: telemetry event <name> [category]"},
        {{"event", "door.open"}, "event 'door.open' [manual] recorded"},
        {{"event", "x", "combat"}, "event 'x' [combat] recorded"},
        {{"flush"}, "flushed 2 event(s) to " + events},
        // Withdrawn consent takes what waits in the ring with it.
        {{"event", "unflushed"}, "event 'unflushed' [manual] recorded"},
        {{"disable"}, "telemetry disabled (consent persisted)"},
        {{}, "telemetry enabled=false, 0 event(s) in ring"},
        {{"event", "y"}, "event 'y' [manual] dropped (disabled or sampled out)"},
        {{"flush"}, "flushed 0 event(s) to " + events},
        {{}, "telemetry enabled=false, 0 event(s) in ring"},
        {{"Enable"}, "telemetry enabled=false, 0 event(s) in ring"},  // sub-commands are exact
        {{"enable"}, "telemetry enabled (consent persisted)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunTelemetryCommand(saved, c.args), c.reply) << (c.args.empty() ? "" : c.args[0]);
    }
    EXPECT_EQ(test::ReadTestFile(saved + "/telemetry_consent.json"),
              "{\n  \"enabled\": true,\n  \"type\": \"telemetryConsent\",\n  \"version\": 1\n}");
    const std::string written = test::ReadTestFile(events);
    EXPECT_NE(written.find("\"door.open\""), std::string::npos) << written;
    EXPECT_EQ(written.find("unflushed"), std::string::npos) << written;
}

TEST(TelemetryCommandTest, UnwritableConsentSaysTheChoiceHoldsForThisRunOnly) {
    test::LogCapture log;
    test::TempDir dir;
    const std::string saved = dir / "Saved";
    std::filesystem::create_directories(saved + "/telemetry_consent.json");  // a directory in the way
    EXPECT_EQ(RunTelemetryCommand(saved, {"disable"}),
              "telemetry disabled: could not write the consent file; the choice holds for this run only");
    EXPECT_FALSE(Telemetry::Get().IsEnabled());  // still switched for this run
    EXPECT_TRUE(log.Has("SaveTelemetryConsent: open '" + saved + "/telemetry_consent.json' failed"));
    Telemetry::Get().SetEnabled(true);
}

TEST(TelemetryRunTest, DisableIsPersistedAndHonouredByTheNextStart) {
    test::EngineInstall install;
    test::ProcessResult r = install.Run({"--headless", "--frames=2", "--exec=telemetry disable;telemetry flush"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string log = install.ReadLog();
    const std::string saved = (install.Dir() / "Saved").string();
    for (const std::string& line : {
             std::string("[info] [App] Telemetry consent: not yet asked (defaulting to enabled)"),
             std::string("[info] [App] Telemetry live: enabled=true, 1 event(s) in ring"),
             std::string("[info] [App] --exec: telemetry disable -> telemetry disabled (consent persisted)"),
             // Boot and the experiment's exposure were recorded before the
             // switch and went with it; nothing is written.
             "[info] [App] --exec: telemetry flush -> flushed 0 event(s) to " + saved + "/Telemetry/events.ndjson",
             "[info] [App] Telemetry flushed 0 event(s) to " + saved + "/Telemetry/events.ndjson",
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_FALSE(std::filesystem::exists(saved + "/Telemetry/events.ndjson"));
    EXPECT_EQ(test::ReadTestFile(install.Dir() / "Saved" / "telemetry_consent.json"),
              "{\n  \"enabled\": false,\n  \"type\": \"telemetryConsent\",\n  \"version\": 1\n}");

    r = install.Run({"--headless", "--frames=2", "--exec=telemetry enable"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    log = install.ReadLog();
    EXPECT_NE(log.find("[info] [App] Telemetry consent: declined (persisted)"), std::string::npos) << log;
    EXPECT_NE(log.find("[info] [App] Telemetry live: enabled=false, 0 event(s) in ring"), std::string::npos) << log;
    // Only the shutdown: the exposure at start-up came while telemetry was off.
    EXPECT_NE(log.find("[info] [App] Telemetry flushed 1 event(s) to"), std::string::npos) << log;

    // Every line of the file parses on its own; jq reads it as a stream.
    const test::ProcessResult jq =
        test::RunProcess("/usr/bin/jq", {"-c", "[.name, .category]", saved + "/Telemetry/events.ndjson"});
    ASSERT_EQ(jq.exitCode, 0) << jq.err;
    EXPECT_EQ(jq.out, "[\"engine.shutdown\",\"engine\"]\n");
}

// Two windows of the game on one Saved folder: the player opts out in the
// second while the first runs; the first writes nothing it recorded.
TEST(TelemetryRunTest, AnOptOutInAnotherRunningEngineIsHonouredAtTheNextFlush) {
    test::EngineInstall install;
    test::TempDir dir;
    const std::filesystem::path saved = install.Dir() / "Saved";
    const std::filesystem::path second = dir.Path() / "second_done";
    test::ProcessResult first;
    std::thread running([&] {
        test::ProcessOptions options;
        options.signalWhenFile = second;
        options.signalWhenText = "done";
        options.timeoutMs = 180000;
        first = install.Run({"--headless", "--frames=100000000"}, options);
    });
    // The first engine is up once its consent was read and its boot recorded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (install.ReadLog().find("Telemetry live: enabled=true") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const test::ProcessResult r = install.Run({"--headless", "--frames=2", "--exec=telemetry disable"});
    test::WriteTestFile(second, "done");
    running.join();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Neither engine wrote an event: the first dropped its boot and shutdown.
    EXPECT_FALSE(std::filesystem::exists(saved / "Telemetry/events.ndjson"))
        << test::ReadTestFile(saved / "Telemetry/events.ndjson");
}

}  // namespace
}  // namespace kavo::app
