// The renderer's anti-aliasing commands in a windowed engine under Xvfb:
// run through --exec, listed by `help`, and reached by a project's
// anti-aliasing setting.

#include <gtest/gtest.h>

#include <string>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

// Both tests start the engine as a process of its own on an Xvfb display, then judge it by its
// exit code and by the log read once the run is over. The display must be ensured before the run,
// and a project file written before it. This limit, four minutes, applies to each run.
constexpr int kWindowedTimeoutMs = 240000;

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t CountOf(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

TEST(EngineRendererCommandsTest, AntiAliasingCommandsReplyAndHelpListsThemOnce) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    const ProcessResult r = install.Run(
        {"--frames=5", "--exec=r.taa off;r.taa 0;r.taa.sharp -1;r.taa.sharp 0.5xyz;r.taa.sharp abc;r.fxaa false;help"},
        {.timeoutMs = kWindowedTimeoutMs, .extraEnv = {kValidationLayerEnv}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    // The closing "\n" pins each reply in full: "off" and "false" leave the switch at 1, only 0
    // turns it off, and a sharpness of -1 is raised to 0. The help reply is matched by its start
    // alone.
    ExpectInOrder(log, {"--exec: r.taa off -> r.taa = 1\n", "--exec: r.taa 0 -> r.taa = 0\n",
                        "--exec: r.taa.sharp -1 -> r.taa.sharp = 0.000000\n",
                        "--exec: r.taa.sharp 0.5xyz -> usage: r.taa.sharp <float>\n",
                        "--exec: r.taa.sharp abc -> usage: r.taa.sharp <float>\n",
                        "--exec: r.fxaa false -> r.fxaa = 1\n", "--exec: help -> "});
    // The log writes the reply's line breaks as "\x0a".
    EXPECT_EQ(CountOf(log, "\\x0a  r.taa \xE2\x80\x94 Toggle Temporal Anti-Aliasing (0/1). Default 1.\\x0a"), 1u)
        << log;
    // The shorter text would also find a second r.taa entry with another description; its trailing
    // space keeps r.taa.sharp from counting.
    EXPECT_EQ(CountOf(log, "\\x0a  r.taa "), 1u);
    ExpectValidationClean(log);
}

// aaMethod 1 is FXAA alone: the project's lines reach the real commands.
TEST(EngineRendererCommandsTest, ProjectWithFxaaMethodLeavesTaaOffAndFxaaOn) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    WriteTestFile(install.Dir() / "p" / "aa.kavoproj", R"({"name": "AA", "settings": {"aaMethod": 1}})");
    // Given no argument, both commands report their current value. TAA defaults to 1 by its help
    // text, so the 0 expected below has to come from the project.
    const ProcessResult r = install.Run({"--project=p/aa.kavoproj", "--frames=2", "--exec=r.taa;r.fxaa"},
                                        {.timeoutMs = kWindowedTimeoutMs});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    ExpectInOrder(log, {"--exec: r.taa -> r.taa = 0\n", "--exec: r.fxaa -> r.fxaa = 1\n"});
    // A reply of 1 alone would not show that the project's own r.fxaa line was accepted, so the
    // whole log is searched for a rejection of either name.
    EXPECT_EQ(log.find("Unknown command: r.fxaa"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unknown command: r.taa"), std::string::npos) << log;
}

}  // namespace
}  // namespace kavo::test
