// Shader hot reload in a running windowed engine, and its absence headless.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

// Edits shader files in a scratch install while a windowed engine runs on another thread, then
// judges the outcome from the engine's log. The test thread waits for log lines to know when the
// engine is ready and when it has reloaded, and stops it by writing a file whose text triggers the
// signal. Counting a message's occurrences shows whether a burst of saves caused one reload or
// several. Two shorter tests check that a headless run watches nothing and that the executable
// imports no shell-running functions.
std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Polls the whole log, so text that is already there counts at once. Only the sleeps add up
// towards the timeout; reading the log takes extra time, so the real wait can be longer.
bool WaitForLog(const EngineInstall& install, const std::string& line, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (install.ReadLog().find(line) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(EngineHotReloadTest, ChangedShaderSourceReloadsOnceAfterItsSavesSettle) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    const fs::path shaders = install.Dir() / "engine/rhi/private/vulkan/shaders";
    // The directory and old.frag must exist before the engine starts, so that there is something
    // to watch and a file whose later removal is a real event.
    fs::create_directories(shaders);
    WriteTestFile(shaders / "old.frag", "old");

    ProcessResult result;
    ProcessOptions options;
    options.signal = 15;  // the test asks the engine to stop once it has seen enough
    options.signalWhenFile = install.Dir() / "stop.txt";
    options.signalWhenText = "stop";
    options.timeoutMs = 180000;
    options.extraEnv = {kValidationLayerEnv};
    // Run blocks until the engine exits, hence the thread. It writes `result`, which may be read
    // only after the join.
    std::thread engine([&] { result = install.Run({}, options); });
    // A failed ASSERT returns from the test early, and destroying a std::thread that is still
    // joinable ends the process. Declared after the thread, this guard is destroyed before it and
    // stops the engine first. On the normal path the thread is already joined and it does nothing.
    struct Stopper {
        std::thread& thread;
        fs::path stopFile;
        ~Stopper() {
            if (thread.joinable()) {
                WriteTestFile(stopFile, "stop");
                thread.join();
            }
        }
    } stopper{engine, options.signalWhenFile};

    ASSERT_TRUE(WaitForLog(install, "[App] Entering main loop", 120000)) << install.ReadLog();
    // Ignored: a removal and a file of another kind.
    fs::remove(shaders / "old.frag");
    WriteTestFile(shaders / "notes.txt", "notes");
    for (int i = 0; i < 5; ++i) {  // five saves within 0.3 s
        // The temporary stream closes at the end of the statement, so each pass is a complete save
        // of its own.
        std::ofstream(shaders / "lit.frag", std::ios::trunc) << "// save " << i << "\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // Time enough for a second reload, were the saves not coalesced.
    EXPECT_TRUE(WaitForLog(install, "Shaders reloaded via hot-reload", 60000));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    WriteTestFile(options.signalWhenFile, "stop");
    engine.join();

    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string log = install.ReadLog();
    const std::string file = "engine/rhi/private/vulkan/shaders/lit.frag";
    ExpectInOrder(log, {
                           "[info] [Core] Hot-reload: watching 'engine/rhi/private/vulkan/shaders' for 4 extensions",
                           "[info] [App] Hot-reload system initialized",
                           "[App] Entering main loop",
                           "[info] [Core] Hot-reload: reloading '" + file + "'",
                           "[info] [RHI] ShaderLibrary: reloading all 0 shaders...",
                           "[info] [RHI] ShaderLibrary: reload complete",
                           "[info] [Rendering] Shaders reloaded via hot-reload",
                       });
    // Exactly one, although five saves, a removal and an unrelated file came before it.
    EXPECT_EQ(CountOf(log, "Hot-reload: reloading"), 1u) << log;
    EXPECT_EQ(CountOf(log, "Shaders reloaded via hot-reload"), 1u) << log;
    ExpectValidationClean(log);
}

TEST(EngineHotReloadTest, HeadlessRegistersNoWatch) {
    EngineInstall install;
    // The shader directory is present, so a missing watch can only come from running headless.
    fs::create_directories(install.Dir() / "engine/rhi/private/vulkan/shaders");
    const ProcessResult r = install.Run({"--headless", "--frames=2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    EXPECT_EQ(log.find("Hot-reload: watching"), std::string::npos) << log;
    EXPECT_EQ(log.find("Hot-reload system initialized"), std::string::npos) << log;
}

// glslc is started through an argument vector: the executable imports no
// shell-running function.
TEST(EngineHotReloadTest, ShadersCompileWithoutAShell) {
    // Lists the symbols the executable takes from shared libraries, which is where a call to
    // system or popen would show.
    const ProcessResult r = RunProcess("/usr/bin/nm", {"-D", "--undefined-only", EngineExecutable().string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Also proves that the symbol list was really read; with empty output the checks below would
    // pass for nothing.
    EXPECT_NE(r.out.find(" posix_spawnp"), std::string::npos);
    // The leading space and the newline or `@` (before a symbol version) match the whole name, so
    // a longer name that merely contains `system` does not count.
    for (const char* call : {" system\n", " system@", " popen\n", " popen@"}) {
        EXPECT_EQ(r.out.find(call), std::string::npos) << call;
    }
}

}  // namespace
}  // namespace kavo::test
