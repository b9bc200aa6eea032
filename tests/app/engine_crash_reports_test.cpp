// A headless engine killed by SIGSEGV leaves its report under Saved/Crashes;
// the next start warns about it, lists it and drains it to an endpoint.
#include <gtest/gtest.h>

#include <signal.h>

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

// Runs the engine twice in one install directory, so the second run finds what the first left
// behind. The first run is killed by SIGSEGV once its log shows that start-up is complete, and its
// report files are checked on disk. The second run lists and uploads that report to a local server
// through console commands, after which the crash directory must be empty.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code overload a missing directory yields an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting puts the three files of one report in the order
    // .dmp, .json, .log.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(EngineCrashReportsTest, KilledEngineLeavesAReportTheNextStartDrains) {
    EngineInstall install;
    const fs::path crashes = install.Dir() / "Saved" / "Crashes";
    ProcessOptions killed;
    killed.signal = SIGSEGV;
    killed.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
    // Signalling any earlier could hit the engine before its crash handlers are installed.
    killed.signalWhenText = "Engine initialization complete";
    killed.extraEnv.push_back(kCrashAsanOptions);
    const ProcessResult crash = install.Run({"--headless"}, killed);
    // Writing the report must not swallow the signal: the process still has to end by SIGSEGV, not
    // by a normal exit.
    EXPECT_EQ(crash.termSignal, SIGSEGV) << crash.err;
    EXPECT_TRUE(install.ReadLog().find("[Core] Crash reporter installed (signals)") != std::string::npos);

    const std::vector<std::string> files = Names(crashes);
    ASSERT_EQ(files.size(), 3u);
    const std::string stem = fs::path(files[0]).stem().string();
    EXPECT_EQ(files, (std::vector<std::string>{stem + ".dmp", stem + ".json", stem + ".log"}));
    const std::string log = ReadTestFile(crashes / (stem + ".log"));
    // rfind with position 0 is a prefix test, so the report has to begin with this text. The
    // signal was sent from outside, with no faulting memory access behind it, and the address is
    // expected as 0x0.
    EXPECT_EQ(log.rfind("=== KAVOENGINE CRASH REPORT ===\nException: AccessViolation\nAddress:   0x0\n", 0), 0u) << log;
    const std::string json = ReadTestFile(crashes / (stem + ".json"));
    EXPECT_NE(json.find(R"re("message":"Unhandled exception: AccessViolation")re"), std::string::npos) << json;
    EXPECT_EQ(ReadTestFile(crashes / (stem + ".dmp")).rfind("MDMP", 0), 0u);

    CrashUploadServer server({201});
    const std::string url = server.Url("/upload");
    // The first drain has no URL and must only print its usage; the list after it proves the
    // report is still there. The second drain uploads it, and the last list finds nothing.
    const ProcessResult next =
        install.Run({"--headless", "--frames=2", "--exec=crash.drain;crash.list;crash.drain " + url + ";crash.list"},
                    ProcessOptions{.extraEnv = {kCrashAsanOptions}});
    ASSERT_EQ(next.exitCode, 0) << next.err;
    ExpectInOrder(install.ReadLog(),
                  {"[Core] Crash reporter installed (signals)\n",
                   "[Core] 1 pending crash report(s) in " + crashes.string() + " \xE2\x80\x94 run crash.drain to upload\n",
                   "[App] --exec: crash.drain -> usage: crash.drain <http-url>\n",
                   "[App] --exec: crash.list -> " + stem + " [+json] [+log]\\x0a(1 total)\n",
                   "[Core] Drained 1 crash report(s)\n",
                   "[App] --exec: crash.drain " + url + " -> crash.drain: posted 1 report(s) to " + url + "\n",
                   "[App] --exec: crash.list -> crash.list: no pending reports\n"});
    // The report's three files together make one request, not one each.
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(Names(crashes).empty());
}

}  // namespace
}  // namespace kavo::test
