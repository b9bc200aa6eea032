// The r.async* commands: their replies without a device, and on lavapipe in an
// Xvfb window (one queue family, so every async request falls back to the
// graphics queue): the plan report, the one-shot self-test and the armed cube
// skinned by a rendered frame.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/rhi/private/skinning/async_commands.h"
#include "engine/rhi/private/skinning/gpu_skinning.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

// The commands' bodies run directly on one renderer.
class AsyncCommands {
public:
    explicit AsyncCommands(Renderer& renderer) : m_renderer(renderer) {
        for (Renderer::Command& command : rhi::MakeAsyncCommands()) {
            m_help[command.name] = command.help;
            // The body is moved, so the command in the list may be left without one and must not
            // be run after this.
            m_bodies[command.name] = std::move(command.body);
        }
    }
    std::string Run(const std::string& name, const core::ConsoleArgs& args = {}) {
        // An unknown name makes at() throw, where indexing would add an empty body and then call
        // it.
        return m_bodies.at(name)(m_renderer, args);
    }
    const std::map<std::string, std::string>& Help() const { return m_help; }

private:
    // Held by reference, so the renderer must outlive this object.
    Renderer& m_renderer;
    std::map<std::string, std::string> m_help;
    std::map<std::string, Renderer::CommandBody> m_bodies;
};

TEST(AsyncCommands, HelpTextsAndRepliesWithoutADevice) {
    Renderer renderer;
    AsyncCommands commands(renderer);
    const std::map<std::string, std::string> help = {
        {"r.async", "Report the async-compute submission plan + device queue availability."},
        {"r.async.skintest", "Self-test: run GPU skinning on the async-compute queue + compare to graphics."},
        {"r.async.skinning", "Run GPU skinning on the async-compute queue, overlapped. 1 = on, 0 = off."},
        {"r.async.skinning.arm", "Arm async-skinning frame-overlap verification (register a pending skinned cube)."},
        {"r.async.skinning.check", "Verify the armed cube was skinned correctly by the async-overlap path."},
    };
    EXPECT_EQ(commands.Help(), help);

    struct Case {
        std::string name;
        core::ConsoleArgs args;
        std::string reply;
        bool switchAfter;
    };
    // The rows run in order on one renderer, and the last column is the switch expected after
    // each. Only the text 0 turns it off, so "off" turns it on and it stays on for the rows after.
    // The plan figures hold without a device: three batches, one of them on the async queue,
    // joined by two edges.
    const Case cases[] = {
        {"r.async", {},
         "r.async: device async queue=no (falls back to graphics), plan batches=3, async batches=1, semaphore edges=2",
         false},
        {"r.async.skinning", {}, "r.async.skinning = 0 (no dedicated async queue — will fall back to sync)", false},
        {"r.async.skinning", {"1"}, "r.async.skinning = 1 (no dedicated async queue — running sync)", true},
        {"r.async.skinning", {"0"}, "r.async.skinning = 0", false},
        {"r.async.skinning", {"off"}, "r.async.skinning = 1 (no dedicated async queue — running sync)", true},
        {"r.async.skinning", {}, "r.async.skinning = 1 (no dedicated async queue — will fall back to sync)", true},
        {"r.async.skintest", {}, "r.async.skintest: no device", true},
        {"r.async.skinning.arm", {}, "arm: skinning pipeline unavailable", true},
        {"r.async.skinning.check", {}, "r.async.skinning.check: not armed", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(commands.Run(c.name, c.args), c.reply) << c.name;
        // Checked after each row, so that a command that only reports, or gives up for want of a
        // device, is seen to leave the switch alone.
        EXPECT_EQ(renderer.settings.asyncSkinning, c.switchAfter) << c.name;
    }
}

using AsyncCommandsWindowTest = WindowedRendererTest;

TEST_F(AsyncCommandsWindowTest, SelfTestAndArmedFrameSkinOnTheGraphicsQueue) {
    // Made before the renderer starts so that it also catches the lines logged during start-up.
    LogCapture log;
    ASSERT_TRUE(InitializeRenderer());
    EXPECT_TRUE(log.Has("GPU skinning pipeline online"));
    AsyncCommands commands(*renderer);
    EXPECT_EQ(commands.Run("r.async.skinning.check"), "r.async.skinning.check: not armed");
    // Skinning moves the checked corner 5 along x, from 0.50 in the bind pose to 5.50. With no
    // dedicated queue both results come from the graphics queue, so this covers the fallback.
    EXPECT_EQ(commands.Run("r.async.skintest"),
              "r.async.skintest: dedicated queue=no(fallback to graphics) | gfx=(5.50,-0.50,-0.50) "
              "async=(5.50,-0.50,-0.50) | async==gfx:yes skinned-correctly:yes -> PASS");
    // The self-test registers a mesh of its own, which takes id 9, so the arm command below gets
    // 10.
    EXPECT_TRUE(log.Has("Skinned mesh registered: id 9 (24 verts, 1 bones)"));

    EXPECT_EQ(commands.Run("r.async.skinning.arm"),
              "r.async.skinning.arm: mesh 10 pending, async on — render a frame then r.async.skinning.check");
    // Arming turns the switch on by itself; nothing above set it.
    EXPECT_TRUE(renderer->settings.asyncSkinning);
    // Not yet rendered: the cube still holds its bind pose.
    EXPECT_EQ(commands.Run("r.async.skinning.check"),
              "r.async.skinning.check: pos=(0.50,-0.50,-0.50) expected=(5.50,-0.50,-0.50) -> FAIL");

    // The frame does the skinning that arming left pending, so the same check that failed above
    // must now pass.
    renderer->BeginFrame();
    ASSERT_TRUE(renderer->IsFrameBegun());
    renderer->EndFrame();
    EXPECT_FALSE(renderer->skinning->Submitted());  // no async queue: nothing to wait on
    EXPECT_EQ(commands.Run("r.async.skinning.check"),
              "r.async.skinning.check: pos=(5.50,-0.50,-0.50) expected=(5.50,-0.50,-0.50) -> PASS (async-overlap "
              "skinning correct)");
    // No entry may stay pending once a frame has skinned it.
    for (const rhi::SkinnedMeshEntry& entry : renderer->skinning->Entries()) {
        EXPECT_FALSE(entry.pending);
    }

    // Looks at the whole run, start-up included, since a frame can give the right positions and
    // still log an error.
    for (const LogCapture::Line& line : log.Lines()) {
        EXPECT_EQ(line.message.find("Vulkan error"), std::string::npos) << line.message;
    }
}

}  // namespace
}  // namespace kavo::test
