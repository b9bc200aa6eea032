// The mesh-shader paths in a windowed engine under Xvfb on lavapipe: the
// start-up lines, the commands run through --exec and a validation-clean run.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/common/engine_process.h"
#include "tests/common/text_order.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

// Starts the engine once for five frames with the validation layer on, feeds it console commands
// through --exec, then judges the run by its exit code, log and screenshot. The display has to be
// up before the process starts, and the log is read only after it has exited.
constexpr int kMeshShaderRunTimeoutMs = 240000;

TEST(EngineMeshShaderTest, StartUpLinesAndCommandRepliesThroughExec) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    const std::filesystem::path shot = install.Dir() / "m.png";
    // Semicolons split the one --exec argument into five commands, and each is answered in the log
    // as "command -> reply".
    const ProcessResult r =
        install.Run({"--frames=5", "--exec=r.meshshader_demo 1;r.meshlet_demo 1;r.clouds 1.7;r.clouds Off;r.pom -0.2",
                     "--screenshot=" + shot.string()},
                    {.timeoutMs = kMeshShaderRunTimeoutMs, .extraEnv = {kValidationLayerEnv}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    // The buffer size follows from the format: 1280 x 720 pixels at 4 bytes are 3686400 bytes, or
    // 3600 KB. Out-of-range numbers are pinned to the nearer bound, 1.7 to 1 and -0.2 to 0, while
    // "Off" with a capital gets the usage line.
    ExpectInOrder(
        log, {"Mesh shader pipeline online (cube demo)", "Meshlet pipeline online (task+mesh, GPU cone+frustum cull)",
              "Meshlet VIS pipeline online (R32_UINT visibility-ID output)",
              "Visibility buffer ready (1280x720 R32_UINT, 3600 KB)",
              "--exec: r.meshshader_demo 1 -> r.meshshader_demo = 1\n",
              "--exec: r.meshlet_demo 1 -> r.meshlet_demo = 1\n", "--exec: r.clouds 1.7 -> r.clouds = 1.000000\n",
              "--exec: r.clouds Off -> usage: r.clouds <coverage|off>\n", "--exec: r.pom -0.2 -> r.pom = 0.000000\n"});
    EXPECT_TRUE(std::filesystem::exists(shot));
    ExpectValidationClean(log);
}

}  // namespace
}  // namespace kavo::test
