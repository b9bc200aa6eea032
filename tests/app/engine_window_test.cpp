// The windowed engine under Xvfb: window, renderer on lavapipe, frames, and a
// clean shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

TEST(EngineWindowTest, OpensWindowRendersFramesAndShutsDownInOrder) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    const ProcessResult r = install.Run({"--frames=20", "--mobile-tier=MED"},
                                        {.extraEnv = {"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    std::size_t pos = 0;
    for (const char* line : {"[PAL] Window created: ", "(Vulkan: yes)", "[Rendering] Renderer initialized (Vulkan)",
                             "[Rendering] Mobile render tier Medium: scale ", "[App] Entering main loop\n",
                             "[App] --frames limit reached (20)", "[Rendering] Renderer shut down",
                             "[Core] Window destroyed", "[App] Engine shutdown complete"}) {
        const std::size_t found = log.find(line, pos);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        pos = found;
    }
    EXPECT_EQ(log.find("[error] [Rendering] Vulkan validation"), std::string::npos) << log;
    EXPECT_EQ(log.find("Vulkan error"), std::string::npos);
}

TEST(EngineWindowTest, UnknownMobileTierWarnsAndRunsDesktopSettings) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    const ProcessResult r = install.Run({"--frames=2", "--mobile-tier=ultra"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    EXPECT_NE(log.find("[warning] [App] --mobile-tier=ultra: expected low|medium|high|off — ignored"),
              std::string::npos);
    EXPECT_EQ(log.find("Mobile render tier"), std::string::npos);
}

}  // namespace
}  // namespace kavo::test
