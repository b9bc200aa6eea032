// The executable fed what a hostile or careless user leaves for it: special
// files, files that cannot be written, bad numbers, forged log lines, a
// signal during a long load, and cook trees that would lose or damage files.
// Each run has a timeout; the outcome is a clear message, the usual exit
// code, and nothing damaged.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/startup/install_id.h"
#include "engine/core/files/pak_writer.h"
#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProject = R"({"name": "P"})";

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void MakeFifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// A named pipe (or /dev/zero) wherever the engine reads a whole file: the
// engine says what it refused, carries on as for a missing file, and exits 0;
// a pipe named as the pak to start from ends start-up with 1.
TEST(HostileInputTest, PipesAndDevicesInPlaceOfFilesNeverHangTheEngine) {
    struct Case {
        const char* what;
        const char* fifo;  // relative to the install, or null
        std::vector<std::string> args;
        std::string line;  // in the log
        int exitCode = 0;
    };
    const Case cases[] = {
        {"pak beside the executable", "game.pak", {}, "[error] [Asset] Invalid pak file: "},
        {"engine.ini", "Config/engine.ini", {}, "[warning] [Config] Config file '"},
        {"install id", "Saved/install_id.txt", {}, "[App] Engine initialization complete"},
        {"--scene",
         "pipe.kavoscene",
         {"--project=p.kavoproj", "--scene=pipe.kavoscene"},
         "[warning] [Asset] VFS: 'pipe.kavoscene' not read: not a regular file"},
        {"--scene=/dev/zero",
         nullptr,
         {"--project=p.kavoproj", "--scene=/dev/zero"},
         "[warning] [Asset] VFS: '/dev/zero' not read: not a regular file"},
        {"--pak",
         "pipe.pak",
         {"--pak=pipe.pak"},
         "[error] [App] Pak 'pipe.pak' cannot be read as a pak (missing, not a regular file, or not KPAK)",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineInstall install;
        WriteTestFile(install.Dir() / "p.kavoproj", kProject);
        if (c.fifo != nullptr) {
            MakeFifo(install.Dir() / c.fifo);
        }
        std::vector<std::string> args = {"--headless", "--frames=2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = install.Run(args, {.timeoutMs = 60000});
        EXPECT_EQ(r.termSignal, 0) << "killed: it hung";
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const std::string log = install.ReadLog();
        EXPECT_TRUE(Has(log, c.line)) << log;
        EXPECT_TRUE(Has(log, "[App] Engine shutdown complete")) << log;
    }
    // The pipe in place of the install id is replaced by a file with a new id.
    EngineInstall install;
    MakeFifo(install.Dir() / "Saved" / "install_id.txt");
    ASSERT_EQ(install.Run({"--headless", "--frames=1"}, {.timeoutMs = 60000}).exitCode, 0);
    EXPECT_TRUE(fs::is_regular_file(install.Dir() / "Saved" / "install_id.txt"));
    EXPECT_TRUE(app::IsValidInstallId(ReadTestFile(install.Dir() / "Saved" / "install_id.txt")));
}

// Files the engine owns under Saved are never reached through a link: the
// id's link is replaced by a file of its own, and a linked log refuses to start.
TEST(HostileInputTest, LinksUnderSavedAreNotFollowed) {
    EngineInstall install;
    TempDir elsewhere;
    WriteTestFile(elsewhere.Path() / "other.txt", "0123456789abcdefTHE REST");
    fs::create_directories(install.Dir() / "Saved");
    fs::create_symlink(elsewhere.Path() / "other.txt", install.Dir() / "Saved" / "install_id.txt");
    ASSERT_EQ(install.Run({"--headless", "--frames=1"}).exitCode, 0);
    const fs::path id = install.Dir() / "Saved" / "install_id.txt";
    EXPECT_FALSE(fs::is_symlink(id));
    EXPECT_TRUE(app::IsValidInstallId(ReadTestFile(id)));
    EXPECT_NE(ReadTestFile(id), "0123456789abcdef");
    EXPECT_EQ(ReadTestFile(elsewhere.Path() / "other.txt"), "0123456789abcdefTHE REST");
}

// A Saved folder that cannot be written ends the engine with code 1 and one
// line on standard error naming the folder and the reason.
TEST(HostileInputTest, UnwritableSavedFolderSaysWhyOnStandardError) {
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& dir, const fs::path& outside);
        const char* reason;
    };
    const Case cases[] = {
        {"Saved is a file", [](const fs::path& dir, const fs::path&) { WriteTestFile(dir / "Saved", "x"); }, ""},
        {"Engine.log is a folder",
         [](const fs::path& dir, const fs::path&) { fs::create_directories(dir / "Saved" / "Logs" / "Engine.log"); },
         ""},
        {"Engine.log is a link",
         [](const fs::path& dir, const fs::path& outside) {
             fs::create_directories(dir / "Saved" / "Logs");
             WriteTestFile(outside / "target.log", "untouched");
             fs::create_symlink(outside / "target.log", dir / "Saved" / "Logs" / "Engine.log");
         },
         "is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineInstall install;
        TempDir outside;
        c.prepare(install.Dir(), outside.Path());
        const ProcessResult r = install.Run({"--headless", "--frames=1"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Has(r.err, "KavoEngine: cannot log to '" + (install.Dir() / "Saved" / "Logs").string() + "': "))
            << r.err;
        EXPECT_TRUE(Has(r.err, c.reason)) << r.err;
        if (fs::exists(outside.Path() / "target.log")) {
            EXPECT_EQ(ReadTestFile(outside.Path() / "target.log"), "untouched");
        }
    }

    // A read-only install folder (as an unprivileged user when run as root).
    EngineInstall install;
    fs::permissions(install.Dir(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const ProcessResult r = install.Run({"--headless", "--frames=1"}, {.runAsUser = ::geteuid() == 0 ? 65534 : -1});
    fs::permissions(install.Dir(), fs::perms::owner_all);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Has(r.err, "KavoEngine: cannot log to '")) << r.err;
}

// --frames takes a positive whole number; anything else is refused with a
// warning and the run has no frame limit (ended here by a signal).
TEST(HostileInputTest, FramesThatAreNoPositiveNumberAreRefused) {
    for (const char* value : {"abc", "-3", "0", "18446744073709551616", "5x"}) {
        SCOPED_TRACE(value);
        EngineInstall install;
        ProcessOptions options;
        options.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
        options.signalWhenText = "[App] Entering main loop";
        const ProcessResult r = install.Run({"--headless", std::string("--frames=") + value}, options);
        EXPECT_EQ(r.exitCode, 0);
        const std::string log = install.ReadLog();
        EXPECT_TRUE(
            Has(log, std::string("[warning] [App] --frames=") + value + " is not a positive whole number; ignored"))
            << log;
        EXPECT_FALSE(Has(log, "auto-quit")) << log;
    }
}

// Text from outside cannot forge a log line: control characters reach the
// log file escaped.
TEST(HostileInputTest, ForgedNewlineInExecIsEscapedInTheLog) {
    EngineInstall install;
    const ProcessResult r =
        install.Run({"--headless", "--frames=1", "--exec=echo hi\n[2030-01-01 00:00:00.000] [error] forged\x1b[2J"});
    ASSERT_EQ(r.exitCode, 0);
    const std::string log = install.ReadLog();
    EXPECT_TRUE(Has(log, "hi\\x0a[2030-01-01 00:00:00.000] [error] forged\\x1b[2J")) << log;
    EXPECT_FALSE(Has(log, "\n[2030-01-01")) << log;
    EXPECT_FALSE(Has(r.out, "\x1b[2J"));
}

// The recent-projects list is read, updated and written: three opens in three
// runs leave three entries. Without a user data folder it is skipped.
TEST(HostileInputTest, RecentProjectsSurviveRunsAndNeedAUserDataFolder) {
    EngineInstall install;
    TempDir data;
    for (const char* name : {"a", "b", "c"}) {
        WriteTestFile(install.Dir() / (std::string(name) + ".kavoproj"), kProject);
        const ProcessResult r =
            install.Run({"--headless", "--frames=1", std::string("--project=") + name + ".kavoproj"},
                        {.extraEnv = {"XDG_DATA_HOME=" + data.Str()}});
        ASSERT_EQ(r.exitCode, 0);
    }
    EXPECT_EQ(ReadTestFile(data.Path() / "Tarnwell" / "recent_projects.json"),
              "[\n  \"c.kavoproj\",\n  \"b.kavoproj\",\n  \"a.kavoproj\"\n]");

    const ProcessResult r =
        install.Run({"--headless", "--frames=1", "--project=a.kavoproj"}, {.extraEnv = {"XDG_DATA_HOME=", "HOME="}});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(install.ReadLog(), "[warning] [App] No user data folder")) << install.ReadLog();
    EXPECT_FALSE(fs::exists(install.Dir() / "Tarnwell"));
}

// SIGTERM while a large scene loads ends the engine soon, in order, with 0.
// The signal follows the line logged just before the load; loading this
// valid 300,000-entity file takes about two seconds in a release build and
// far longer under the sanitizers, against the runner's 20 ms to notice the
// line.
TEST(HostileInputTest, SignalDuringALongSceneLoadShutsDownPromptly) {
    EngineInstall install;
    std::string scene = "{\"version\": 2, \"entities\": [";
    constexpr int kEntities = 300000;
    for (int i = 0; i < kEntities; ++i) {
        scene += "{\"id\": " + std::to_string(i) + (i > 0 ? ", \"parent\": " + std::to_string(i - 1) : "") +
                 ", \"Transform\": {\"position\": [1, 0, 0], \"rotation\": [1, 0, 0, 0], \"scale\": [1, 1, 1]}}" +
                 (i + 1 < kEntities ? "," : "");
    }
    scene += "]}";
    WriteTestFile(install.Dir() / "big.kavoscene", scene);
    WriteTestFile(install.Dir() / "p.kavoproj", R"({"name": "P", "settings": {"startupScene": "big.kavoscene"}})");
    ProcessOptions options;
    options.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
    options.signalWhenText = "[App] Project input: ";  // the scene load follows at once
    const ProcessResult r = install.Run({"--headless", "--project=p.kavoproj"}, options);
    EXPECT_EQ(r.exitCode, 0);
    const std::string log = install.ReadLog();
    EXPECT_TRUE(Has(log, "stopped by a shutdown request")) << log;
    EXPECT_TRUE(Has(log, "[App] Shutdown requested by signal")) << log;
    EXPECT_TRUE(Has(log, "[App] Engine shutdown complete")) << log;
    EXPECT_LT(r.secondsAfterSignal, 20.0);  // generous: seconds even under the sanitizers
}

// A signal that is already there when start-up begins (sent while blocked,
// so it arrives the moment the engine unblocks it: a fixed point, not a race)
// skips the pak and the project, and the engine shuts down in order with 0.
TEST(HostileInputTest, SignalAtTheStartOfStartupSkipsTheLongStepsAndShutsDownInOrder) {
    struct Case {
        int signal;
        std::vector<std::string> args;
        std::vector<std::string> skipped;
    };
    const Case cases[] = {
        {15 /*SIGTERM*/,
         {"--headless", "--project=p.kavoproj"},
         {"[App] Shutdown signal during start-up: project 'p.kavoproj' not opened"}},
        {2 /*SIGINT*/,
         {"--headless", "--pak=game.pak"},
         {"[App] Shutdown signal during start-up: pak 'game.pak' not mounted",
          "[App] Shutdown signal during start-up: project 'game/Packed.kavoproj' not opened"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        EngineInstall install;
        WriteTestFile(install.Dir() / "p.kavoproj", kProject);
        core::PakWriter pak;
        pak.AddBytes("game/Packed.kavoproj", std::vector<std::uint8_t>(kProject, kProject + std::strlen(kProject)));
        ASSERT_TRUE(pak.Write((install.Dir() / "game.pak").string()));

        const ProcessResult r = install.Run(c.args, {.signal = c.signal, .signalPendingAtStart = true});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string log = install.ReadLog();
        std::vector<std::string> order = c.skipped;
        order.insert(order.end(), {"[App] Entering main loop (headless)",
                                   "[App] Shutdown requested by signal (Ctrl+C / SIGTERM / console close)",
                                   "[App] Main loop exited", "[App] Engine shutdown complete"});
        ExpectInOrder(log, order);
        EXPECT_FALSE(Has(log, "[App] Mounted pak")) << log;
        EXPECT_FALSE(Has(log, "[App] Project input: ")) << log;
        EXPECT_LT(r.secondsAfterSignal, 20.0);  // the whole run; generous under the sanitizers
    }
}

// The cook walk loses no file silently: a folder it cannot read is reported
// and the run exits 1 after cooking the rest; an output that would overwrite
// the sources is refused with 1 and the sources stay as they were.
TEST(HostileInputTest, CookReportsUnreadableFoldersAndRefusesToOverwriteSources) {
    EngineInstall install;
    const fs::path src = install.Dir() / "src";
    for (int i = 0; i < 5; ++i) {
        WriteTestFile(src / ("f" + std::to_string(i) + ".txt"), "data");
    }
    WriteTestFile(src / "locked" / "inside.txt", "data");
    WriteTestFile(src / "open" / "z.txt", "data");
    // Readable by the unprivileged user the run drops to when the test runs
    // as root (root reads any folder), except for the locked one.
    for (const fs::path& dir : {install.Dir(), src, src / "open"}) {
        fs::permissions(dir, fs::perms::all);
    }
    fs::permissions(src / "locked", fs::perms::none);
    const int user = ::geteuid() == 0 ? 65534 : -1;
    const ProcessResult r = install.Run({"--cook=src", "--cook-out=out"}, {.runAsUser = user});
    fs::permissions(src / "locked", fs::perms::owner_all);
    EXPECT_EQ(r.exitCode, 1);
    const std::string log = ReadTestFile(install.Dir() / "Saved" / "Logs" / "Engine.log");
    EXPECT_TRUE(Has(log, "[error] [Asset] CookDirectory: cannot read folder 'src/locked': Permission denied")) << log;
    EXPECT_TRUE(Has(log, "Cook commandlet: 6 cooked, 0 failed")) << log;
    EXPECT_TRUE(fs::exists(install.Dir() / "out" / "open" / "z.txt"));

    for (const std::string& out : {std::string("src"), std::string(".")}) {
        SCOPED_TRACE(out);
        const ProcessResult refused = install.Run({"--cook=src", "--cook-out=" + out});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(ReadTestFile(src / "f0.txt"), "data");
        EXPECT_EQ(fs::hard_link_count(src / "f0.txt"), 1u);
    }
    EXPECT_TRUE(Has(ReadTestFile(install.Dir() / "Saved" / "Logs" / "Engine.log"),
                    "CookDirectory: refused: output 'src' is the source 'src' or holds it"));
}

// --screenshot never replaces what is not a regular file: a link stays a link
// and its target keeps its bytes (devices: platform_file_test).
TEST(HostileInputTest, ScreenshotOntoALinkIsRefused) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    WriteTestFile(install.Dir() / "keep.txt", "keep");
    fs::create_symlink(install.Dir() / "keep.txt", install.Dir() / "shot.png");
    // A windowed start on a software renderer can take minutes on a loaded machine.
    const ProcessResult r = install.Run({"--frames=2", "--screenshot=shot.png"}, {.timeoutMs = 240000});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(install.Dir() / "shot.png"));
    EXPECT_EQ(ReadTestFile(install.Dir() / "keep.txt"), "keep");
    const std::string log = install.ReadLog();
    EXPECT_TRUE(Has(log, "[warning] [Core] Refused to write 'shot.png': it exists and is not a regular file")) << log;
    EXPECT_TRUE(Has(log, "[warning] [App] --screenshot: capture failed (shot.png)")) << log;
}

}  // namespace
}  // namespace kavo::test
