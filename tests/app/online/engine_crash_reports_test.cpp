// A headless engine killed by SIGSEGV leaves its report under Saved/Crashes;
// the next start warns about it, lists it and drains it to an endpoint.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"
#include "tests/diagnostics/crash_upload_server.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

// The sanitizer runtime's handlers are off, so the engine's own reporter
// answers the signal, as it does in a build without sanitizers.
const char* const kCrashAsanOptions =
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0";

TEST(EngineCrashReportsTest, KilledEngineLeavesAReportTheNextStartDrains) {
    EngineInstall install;
    const fs::path crashes = install.Dir() / "Saved" / "Crashes";
    ProcessOptions killed;
    killed.signal = SIGSEGV;
    killed.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
    killed.signalWhenText = "Engine initialization complete";
    killed.extraEnv.push_back(kCrashAsanOptions);
    const ProcessResult crash = install.Run({"--headless"}, killed);
    EXPECT_EQ(crash.termSignal, SIGSEGV) << crash.err;
    EXPECT_TRUE(install.ReadLog().find("[Core] Crash reporter installed (signals)") != std::string::npos);

    const std::vector<std::string> files = SortedFileNames(crashes);
    ASSERT_EQ(files.size(), 3u);
    const std::string stem = fs::path(files[0]).stem().string();
    EXPECT_EQ(files, (std::vector<std::string>{stem + ".dmp", stem + ".json", stem + ".log"}));
    const std::string log = ReadTestFile(crashes / (stem + ".log"));
    EXPECT_EQ(log.rfind("=== KAVOENGINE CRASH REPORT ===\nException: AccessViolation\nAddress:   0x0\n", 0), 0u) << log;
    const std::string json = ReadTestFile(crashes / (stem + ".json"));
    EXPECT_NE(json.find(R"re("message":"Unhandled exception: AccessViolation")re"), std::string::npos) << json;
    EXPECT_EQ(ReadTestFile(crashes / (stem + ".dmp")).rfind("MDMP", 0), 0u);

    CrashUploadServer server({201});
    const std::string url = server.Url("/upload");
    // The drain runs beside the frames; the run ends once it has reported.
    ProcessOptions draining{.extraEnv = {kCrashAsanOptions}};
    draining.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
    draining.signalWhenText = "crash.drain: posted 1 report(s)";
    const ProcessResult next =
        install.Run({"--headless", "--exec=crash.drain;crash.list;crash.drain " + url}, draining);
    ASSERT_EQ(next.exitCode, 0) << next.err;
    ExpectInOrder(install.ReadLog(),
                  {"[Core] Crash reporter installed (signals)\n",
                   "[Core] 1 pending crash report(s) in " + crashes.string() + " \xE2\x80\x94 run crash.drain to upload\n",
                   "[App] --exec: crash.drain -> usage: crash.drain <http-url>\n",
                   "[App] --exec: crash.list -> " + stem + " [+json] [+log]\\x0a(1 total)\n",
                   "[App] --exec: crash.drain " + url + " -> crash.drain: uploading 1 report(s) to " + url +
                       " in the background\n",
                   "[Core] Drained 1 crash report(s)\n", "[Core] crash.drain: posted 1 report(s) to " + url + "\n"});
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(SortedFileNames(crashes).empty());
}

// A drain to an endpoint that takes every request and never answers holds
// neither the frames nor the end of the run: the frames go on, shutdown (at
// the frame limit or at SIGTERM) stops the drain at once, and every report
// stays. The endpoint's token is in no line the engine writes itself.
TEST(EngineCrashReportsTest, ASilentEndpointHoldsNeitherTheFramesNorTheShutdown) {
    EngineInstall install;
    const fs::path crashes = install.Dir() / "Saved" / "Crashes";
    WriteTestFile(crashes / "crash_20250314_093005.dmp", "MDMP one");
    WriteTestFile(crashes / "crash_20250314_093006.dmp", "MDMP two");
    CrashUploadServer server({CrashUploadServer::kNeverAnswer});
    const std::string url = server.Url("/u?token=secret");
    const std::string shown = server.Url("/u");
    const std::string stopped =
        "[Core] crash.drain: posted 0 report(s) to " + shown + "; stopped, 2 report(s) kept for the next drain\n";

    // Before, each report held the main thread for minutes of time-outs.
    ProcessOptions options;
    options.timeoutMs = 30000;
    ProcessResult r = install.Run({"--headless", "--frames=20", "--exec=crash.drain " + url}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string log = install.ReadLog();
    ExpectInOrder(log, {"-> crash.drain: uploading 2 report(s) to " + shown + " in the background\n",
                        "Total frames: 20\n", stopped});
    EXPECT_EQ(SortedFileNames(crashes),
              (std::vector<std::string>{"crash_20250314_093005.dmp", "crash_20250314_093006.dmp"}));
    // Only the echo of the typed command holds the token.
    for (std::size_t at = log.find("token=secret"); at != std::string::npos; at = log.find("token=secret", at + 1)) {
        const std::size_t lineStart = log.rfind('\n', at) + 1;
        const std::string line = log.substr(lineStart, log.find('\n', at) - lineStart);
        const std::size_t reply = line.find(" -> ");
        EXPECT_NE(line.find("[App] --exec: crash.drain " + url + " -> "), std::string::npos) << line;
        EXPECT_EQ(line.find("token=secret", reply), std::string::npos) << line;
        at = lineStart + line.size();
    }

    options.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
    options.signalWhenText = "in the background";
    fs::remove(options.signalWhenFile);  // the first run's log holds the text
    r = install.Run({"--headless", "--exec=crash.drain " + url}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(r.secondsAfterSignal, 10.0) << "a guard against waiting out the time-outs";
    ExpectInOrder(install.ReadLog(), {"in the background\n", stopped});
    EXPECT_EQ(SortedFileNames(crashes).size(), 2u);
}

// A crash folder no report could be written to is reported, not claimed.
TEST(EngineCrashReportsTest, ACrashFolderThatCannotHoldReportsIsReported) {
    EngineInstall install;
    const fs::path crashes = install.Dir() / "Saved" / "Crashes";
    WriteTestFile(crashes, "a file where the folder should be");
    const ProcessResult r = install.Run({"--headless", "--frames=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    EXPECT_NE(log.find("[error] [Core] Crash reporter not installed: cannot write crash reports to '" +
                       crashes.string() + "': not a directory\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Crash reporter installed"), std::string::npos) << log;

    // A read-only folder, as an unprivileged user when run as root.
    fs::remove(crashes);
    fs::create_directories(crashes);
    for (const auto& entry : fs::recursive_directory_iterator(install.Dir())) {
        fs::permissions(entry.path(), fs::perms::all);
    }
    fs::permissions(install.Dir(), fs::perms::all);
    fs::permissions(crashes, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const ProcessResult readOnly = install.Run({"--headless", "--frames=1"}, {.runAsUser = ::geteuid() == 0 ? 65534 : -1});
    fs::permissions(crashes, fs::perms::owner_all);
    ASSERT_EQ(readOnly.exitCode, 0) << readOnly.err;
    const std::string second = install.ReadLog();
    EXPECT_NE(second.find("[error] [Core] Crash reporter not installed: cannot write crash reports to '" +
                          crashes.string() + "': Permission denied\n"),
              std::string::npos)
        << second;
    EXPECT_TRUE(SortedFileNames(crashes).empty());
}

}  // namespace
}  // namespace kavo::test
