// Shader hot reload in a running windowed engine: a change recompiles only
// the shaders built from the file, off the frame, and the picture follows;
// headless or without sources nothing is watched.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"
#include "tests/common/validation_log.h"
#include "tests/common/x_screen_grab.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kShaderDir = "engine/rhi/private/vulkan/shaders";

std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

bool WaitForLog(const EngineInstall& install, const std::string& line, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (install.ReadLog().find(line) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Stops the engine run on any way out of a test (a failed assertion too):
// writing the stop file makes the runner signal the engine, then it is joined.
struct EngineStopper {
    std::thread& thread;
    fs::path stopFile;
    ~EngineStopper() {
        if (thread.joinable()) {
            WriteTestFile(stopFile, "stop");
            thread.join();
        }
    }
};

// Five quick saves of one shader recompile it once, and only it: the shader
// whose source was removed is not touched, a file of another kind is ignored.
TEST(EngineHotReloadTest, ChangedShaderSourceReloadsOnceAfterItsSavesSettle) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    const fs::path shaders = install.Dir() / "engine/rhi/private/vulkan/shaders";
    fs::create_directories(shaders);
    WriteTestFile(shaders / "old.frag", "old");
    const std::string lit = "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    WriteTestFile(shaders / "lit.frag", lit);

    ProcessResult result;
    ProcessOptions options;
    options.signal = 15;  // the test asks the engine to stop once it has seen enough
    options.signalWhenFile = install.Dir() / "stop.txt";
    options.signalWhenText = "stop";
    options.timeoutMs = 180000;
    options.extraEnv = {kValidationLayerEnv};
    std::thread engine([&] { result = install.Run({}, options); });
    const EngineStopper stopper{engine, options.signalWhenFile};

    ASSERT_TRUE(WaitForLog(install, "[App] Entering main loop", 120000)) << install.ReadLog();
    // Ignored: a removal and a file of another kind.
    fs::remove(shaders / "old.frag");
    WriteTestFile(shaders / "notes.txt", "notes");
    for (int i = 0; i < 5; ++i) {  // five saves within 0.3 s
        std::ofstream(shaders / "lit.frag", std::ios::trunc) << "// save " << i << "\n" << lit;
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
                           "[info] [App] Hot-reload: 2 shaders registered from 'engine/rhi/private/vulkan/shaders'",
                           "[info] [Core] Hot-reload: watching 'engine/rhi/private/vulkan/shaders' for 4 extensions",
                           "[info] [App] Hot-reload system initialized",
                           "[App] Entering main loop",
                           "[info] [Core] Hot-reload: reloading '" + file + "'",
                           "[info] [RHI] ShaderLibrary: reloading 1 shaders built from '" + file + "'...",
                           "[info] [RHI] ShaderLibrary: reloaded 'lit.frag'",
                           "[info] [RHI] ShaderLibrary: reload complete",
                           "[info] [Rendering] Shaders reloaded via hot-reload",
                       });
    EXPECT_EQ(CountOf(log, "Hot-reload: reloading"), 1u) << log;
    EXPECT_EQ(CountOf(log, "CompileGLSL: stage="), 1u) << log;
    EXPECT_EQ(CountOf(log, "old.frag"), 0u) << log;
    EXPECT_EQ(CountOf(log, "Shaders reloaded via hot-reload"), 1u) << log;
    ExpectValidationClean(log);
}

// The main loop's frame count, from the health endpoint's status.
std::uint64_t FramesSoFar(std::uint16_t port) {
    const auto status = httplib::Client("127.0.0.1", port).Get("/status");
    if (!status || status->status != 200) {
        return 0;
    }
    const nlohmann::json json = nlohmann::json::parse(status->body, nullptr, false);
    return json.is_object() ? json["loop"].value("frames", std::uint64_t{0}) : 0;
}

// A running windowed engine started beside the shader sources: a changed
// fragment shader changes the picture, a broken one keeps the last good
// picture and logs the compiler's message with file and line. The compiler
// is a stand-in that holds every compile until the test lets it go: the
// frames go on meanwhile, and only the includers of the changed file are
// compiled.
TEST(EngineHotReloadTest, ChangedFragmentShaderChangesThePictureAndABrokenOneKeepsIt) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    const fs::path shaders = install.Dir() / kShaderDir;
    fs::create_directories(shaders);
    fs::copy(fs::path(std::getenv("KAVO_SOURCE_DIR")) / kShaderDir, shaders, fs::copy_options::recursive);
    const fs::path calls = install.Dir() / "glslc_calls.txt";
    const fs::path release = install.Dir() / "release_glslc";
    const fs::path fakeBin = install.Dir() / "fakebin";
    WriteTestFile(fakeBin / "glslc", "#!/bin/sh\necho \"$*\" >> '" + calls.string() +
                                         "'\ni=0\nwhile [ ! -e '" + release.string() +
                                         "' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n"
                                         "exec /usr/bin/glslc \"$@\"\n");
    fs::permissions(fakeBin / "glslc", fs::perms::owner_all);
    const std::uint16_t port = FreeTcpPort();

    ProcessResult result;
    ProcessOptions options;
    options.signalWhenFile = install.Dir() / "stop.txt";
    options.signalWhenText = "stop";
    options.timeoutMs = 300000;
    options.extraEnv = {kValidationLayerEnv, "PATH=" + fakeBin.string() + ":" + std::getenv("PATH")};
    std::thread engine([&] { result = install.Run({"--health-port=" + std::to_string(port)}, options); });
    const EngineStopper stopper{engine, options.signalWhenFile};
    struct Releaser {
        fs::path file;
        ~Releaser() { WriteTestFile(file, "go"); }  // never leave a compile waiting
    } releaser{release};

    // The share of the screen's middle that shows exactly magenta.
    const auto magenta = [] {
        const RgbaImage screen = GrabXScreen();
        std::size_t hits = 0;
        std::size_t total = 0;
        for (int y = screen.height / 4; y < screen.height * 3 / 4; ++y) {
            for (int x = screen.width / 4; x < screen.width * 3 / 4; ++x) {
                const std::uint8_t* p = &screen.pixels[(static_cast<std::size_t>(y) * screen.width + x) * 4];
                hits += p[0] == 255 && p[1] == 0 && p[2] == 255 ? 1 : 0;
                ++total;
            }
        }
        return total == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(total);
    };
    ASSERT_TRUE(WaitForLog(install, "[App] Entering main loop", 180000)) << install.ReadLog();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(magenta(), 0.01);

    // The composite's fragment shader (both variants, sRGB or not, share its
    // body) now writes magenta to every pixel: one file, one reload pass.
    const fs::path body = shaders / "post/composite_body.glsl";
    const std::string original = ReadTestFile(body);
    const std::string output = "outColor = vec4(color, 1.0);";
    const std::size_t at = original.find(output);
    ASSERT_NE(at, std::string::npos);
    const auto withOutput = [&](const std::string& replacement) {
        return original.substr(0, at) + replacement + original.substr(at + output.size());
    };
    WriteTestFile(body, withOutput("outColor = vec4(1.0, 0.0, 1.0, 1.0);"));
    for (int waited = 0; !fs::exists(calls) && waited < 60000; waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(calls)) << install.ReadLog();
    // The compiler is held: the engine keeps drawing frames all the same.
    const std::uint64_t framesAtCompile = FramesSoFar(port);
    std::uint64_t frames = framesAtCompile;
    for (int waited = 0; frames < framesAtCompile + 3 && waited < 60000; waited += 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        frames = FramesSoFar(port);
    }
    EXPECT_GT(framesAtCompile, 0u);
    EXPECT_GE(frames, framesAtCompile + 3) << "the frames stopped while the shader compiled";
    WriteTestFile(release, "go");
    ASSERT_TRUE(WaitForLog(install, "[info] [Rendering] Shader hot reload: composite pipeline rebuilt", 180000))
        << install.ReadLog();
    // The next presented frame shows it; on a loaded machine a frame can take
    // seconds, so wait for the picture rather than a fixed time.
    double shown = 0.0;
    for (int waited = 0; (shown = magenta()) <= 0.9 && waited < 60000; waited += 500) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_GT(shown, 0.9);

    const std::size_t passesBefore = CountOf(install.ReadLog(), "Shaders reloaded via hot-reload");
    WriteTestFile(body, withOutput("outColor = vec4(oops, 1.0);"));
    const std::string line = std::to_string(std::count(original.begin(), original.begin() + at, '\n') + 1);
    const std::string errorLine =
        "[error] [RHI] CompileGLSL: engine/rhi/private/vulkan/shaders/post/composite_body.glsl:" + line +
        ": error: 'oops' : undeclared identifier";
    ASSERT_TRUE(WaitForLog(install, errorLine, 180000)) << install.ReadLog();
    // The reload pass ends; frames go on drawing with the last good pipeline.
    for (int waited = 0;
         CountOf(install.ReadLog(), "Shaders reloaded via hot-reload") < passesBefore + 1 && waited < 180000;
         waited += 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_GT(magenta(), 0.9);
    WriteTestFile(options.signalWhenFile, "stop");
    engine.join();

    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string log = install.ReadLog();
    EXPECT_NE(log.find("[warning] [RHI] ShaderLibrary: failed to recompile 'composite.frag'"), std::string::npos);
    EXPECT_EQ(CountOf(log, "Shader hot reload: composite pipeline rebuilt"), 1u) << log;
    // Only the composite changed: nothing else was rebuilt.
    EXPECT_EQ(CountOf(log, "Shader hot reload: "), 1u) << log;
    // Each edit compiled the body's three includers (the composite, its sRGB
    // variant and the fog layer), and nothing else.
    EXPECT_EQ(CountOf(log,
                      "ShaderLibrary: reloading 3 shaders built from "
                      "'engine/rhi/private/vulkan/shaders/post/composite_body.glsl'..."),
              2u)
        << log;
    EXPECT_EQ(CountOf(ReadTestFile(calls), "\n"), 6u) << ReadTestFile(calls);
    ExpectValidationClean(log);
}

// Headless engines watch nothing; a windowed one without the shader sources
// beside it (a packaged game) watches nothing either and says so once.
TEST(EngineHotReloadTest, NoWatchHeadlessOrWithoutSources) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    struct Case {
        const char* name;
        bool sources;
        std::vector<std::string> args;
        std::size_t noSourceLines;
    };
    const Case cases[] = {
        {"headless beside the sources", true, {"--headless", "--frames=2"}, 0},
        {"windowed without sources", false, {"--frames=3"}, 1},
    };
    for (const Case& c : cases) {
        EngineInstall install;
        if (c.sources) {
            fs::create_directories(install.Dir() / kShaderDir);
        }
        const ProcessResult r = install.Run(c.args, {.timeoutMs = 180000, .extraEnv = {kValidationLayerEnv}});
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        const std::string log = install.ReadLog();
        EXPECT_EQ(log.find("Hot-reload: watching"), std::string::npos) << c.name;
        EXPECT_EQ(log.find("Hot-reload system initialized"), std::string::npos) << c.name;
        EXPECT_EQ(CountOf(log,
                          "[info] [App] Hot-reload: no shader sources at 'engine/rhi/private/vulkan/shaders'; "
                          "shader hot reload is off"),
                  c.noSourceLines)
            << c.name;
    }
}

// glslc is started through an argument vector: the executable imports no
// shell-running function.
TEST(EngineHotReloadTest, ShadersCompileWithoutAShell) {
    const ProcessResult r = RunProcess("/usr/bin/nm", {"-D", "--undefined-only", EngineExecutable().string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(" posix_spawnp"), std::string::npos);
    for (const char* call : {" system\n", " system@", " popen\n", " popen@"}) {
        EXPECT_EQ(r.out.find(call), std::string::npos) << call;
    }
}

}  // namespace
}  // namespace kavo::test
