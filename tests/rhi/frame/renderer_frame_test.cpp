// The renderer's start-up, frame and shutdown on lavapipe in an Xvfb window,
// with the validation layer reporting through the renderer's own device.

#include <gtest/gtest.h>

#include <SDL.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/rhi/gpu_profile_records.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/settings/renderer_settings_commands.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/frame/log_order.h"
#include "tests/rhi/synchronization_validation.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

// The base fixture supplies the window and a renderer that is not yet initialized, so each test
// calls Initialize itself once its log capture and settings are in place.
class RendererFrameTest : public WindowedRendererTest {
protected:
    // The fields are filled in before the base SetUp runs, because it builds the window from them.
    void SetUp() override {
        windowWidth = 64;
        windowHeight = 48;
        windowTitle = "renderer frame test";
        shadowMapResolution = 0;
        rasterPathsOnly = false;
        checkValidation = false;  // the tests check the messages themselves
        WindowedRendererTest::SetUp();
    }

    // Resizes the window alone; the caller must follow with renderer->Resize. Events are pumped,
    // given 20 ms and pumped again, so that the window system's answer to the request can arrive
    // before the renderer looks at the window.
    void SetWindowSize(int width, int height) {
        SDL_SetWindowSize(window, width, height);
        SDL_PumpEvents();
        SDL_Delay(20);
        SDL_PumpEvents();
    }

    /// One frame; true when it began.
    bool RunFrame() {
        // EndFrame runs even when no frame began, and the begun state is read before it, while it
        // still describes this frame. A skipped frame therefore yields false rather than ending
        // the test.
        renderer->BeginFrame();
        const bool begun = renderer->IsFrameBegun();
        renderer->EndFrame();
        return begun;
    }
};

TEST_F(RendererFrameTest, RendersThroughResizesToOnePixelAndBackWithValidationClean) {
    // The capture starts before Initialize, since the start-up messages are checked below.
    LogCapture log;
    // The temporal passes carry images across frames and resizes: the
    // layer's synchronization checks watch those hand-overs too.
    KeepValidationLayerMapped();
    // Set before Initialize because the device is created there; the assertion after it proves
    // that the setting reached the device.
    renderer->settings.deviceSynchronizationValidation = true;
    ASSERT_TRUE(renderer->Initialize(window, 64, 48));
    ASSERT_TRUE(renderer->device->IsSynchronizationValidationOn());
    EXPECT_TRUE(renderer->initialized);
    EXPECT_EQ(renderer->displayWidth, 64u);
    EXPECT_EQ(renderer->renderHeight, 48u);
    EXPECT_FALSE(log.Contains("Display size follows the swapchain"));
    ExpectInOrder(
        log,
        {"Swap chain created (64x48", "Depth buffer created (64x48, D32_SFLOAT)",
         "HDR render target created (64x48, R16G16B16A16_SFLOAT)", "Composite pipeline created (HDR -> LDR + FXAA)",
         "Motion-vector target ready (64x48 R16G16_SFLOAT)", "Normal G-buffer ready (64x48 R8G8B8A8_UNORM)",
         renderer->profiler->TimestampsUsable() ? "GPU timestamp pool created (period="
                                    : "Device does not support timestamp queries",
         "Renderer initialized successfully (indexed PBR vertex format)"});

    // Zero sides are a minimised window: nothing changes.
    renderer->Resize(0, 720);
    renderer->Resize(1280, 0);
    EXPECT_EQ(renderer->displayWidth, 64u);

    // The resize is applied just before the frame with this loop index is drawn.
    struct Step {
        int frame, width, height;
    };
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    // Taken after Initialize, so the baseline already holds the settings commands, and a later
    // registration under a new entry would show as growth.
    const std::size_t commandCount = console.GetCommandCount();
    // The resizes at frames 8 and 16 fall while TAA is off, one of them down to a single pixel;
    // those at 4, 22 and 26 happen while it is on. The last returns to the starting size.
    const Step resizes[] = {{4, 80, 40}, {8, 96, 64}, {16, 1, 1}, {22, 72, 56}, {26, 64, 48}};
    int begun = 0;
    int resolved = 0;
    for (int frame = 0; frame < 30; ++frame) {
        // TAA off for a stretch across two resizes, then on again.
        if (frame == 6 || frame == 18) {
            EXPECT_EQ(console.Execute(frame == 6 ? "r.taa 0" : "r.taa 1"), frame == 6 ? "r.taa = 0" : "r.taa = 1");
        }
        for (const Step& step : resizes) {
            if (step.frame == frame) {
                SetWindowSize(step.width, step.height);
                renderer->Resize(static_cast<std::uint32_t>(step.width), static_cast<std::uint32_t>(step.height));
                EXPECT_EQ(renderer->renderWidth, static_cast<std::uint32_t>(step.width));
                EXPECT_TRUE(log.Has(
                    fmt::format("HDR render target created ({}x{}, R16G16B16A16_SFLOAT)", step.width, step.height)));
            }
        }
        // Read after the resize and before the frame, so a change of index can come only from the
        // frame itself and not from images recreated by Resize.
        const std::uint32_t taaIndex = renderer->taa->Images().Index();
        begun += RunFrame() ? 1 : 0;
        resolved += renderer->taa->Images().Index() != taaIndex ? 1 : 0;
    }
    // Up to three of the 30 frames may fail to begin, which leaves room for a swap chain that is
    // out of date after a resize.
    EXPECT_GE(begun, 27);
    EXPECT_GE(resolved, 15) << "TAA resolved in the frames it was on";
    // TAA is off for frames 6 to 17, so it can resolve in 6 + 12 = 18 frames at most; the lower
    // bound of 15 allows for the same three lost frames.
    EXPECT_LE(resolved, 18);

    // Every resize registered the table's commands again: each still exists
    // exactly once (the registry has not grown), with its help text.
    EXPECT_EQ(console.GetCommandCount(), commandCount);
    const auto& registered = console.GetCommands();
    for (const Renderer::Command& command : rhi::MakeSettingsCommands()) {
        ASSERT_EQ(registered.count(command.name), 1u) << command.name;
        EXPECT_EQ(registered.at(command.name).help, command.help) << command.name;
    }
    EXPECT_EQ(console.Execute("r.taa.sharp 0.25"), "r.taa.sharp = 0.250000");

    // Half-scale rendering: every frame target follows the render size.
    renderer->settings.renderScale = 0.5f;
    // The new scale takes effect through Resize, even though the window size is unchanged: 64 x
    // 0.5 = 32 and 48 x 0.5 = 24.
    renderer->Resize(64, 48);
    EXPECT_EQ(renderer->renderWidth, 32u);
    EXPECT_EQ(renderer->renderHeight, 24u);
    ExpectInOrder(log,
                  {"Depth buffer created (32x24, D32_SFLOAT)", "HDR render target created (32x24, R16G16B16A16_SFLOAT)",
                   "Motion-vector target ready (32x24 R16G16_SFLOAT)", "Normal G-buffer ready (32x24 R8G8B8A8_UNORM)"});
    for (int frame = 0; frame < 3; ++frame) {
        (void)RunFrame();
    }

    const std::string table = console.Execute("r.profilegpu");
    if (renderer->profiler->TimestampsUsable()) {
        // A find result of position 0 means that the table starts with this header.
        EXPECT_EQ(table.rfind("pass (ms)", 0), 0u) << table;
        EXPECT_NE(table.find("\nFrame "), std::string::npos) << table;
        EXPECT_NE(table.find("\n  Composite "), std::string::npos) << table;
        // An interval of 0 is raised to 1 frame, so the four frames that follow are enough for a
        // report to reach the log.
        EXPECT_EQ(console.Execute("r.profilegpu.auto 0"), "r.profilegpu.auto: reporting in 1 frames");
        for (int frame = 0; frame < 4; ++frame) {
            (void)RunFrame();
        }
        EXPECT_TRUE(log.Contains("r.profilegpu report:\npass (ms)"));

        // The timings come from the copy each frame records into the read-back
        // buffer: it must hold what the driver reports for the same queries.
        renderer->device->WaitIdle();
        ASSERT_NE(renderer->profiler->ReadbackBuffer(), nullptr);
        // frameIndex already points at the slot to be used next, and there are two slots, so the
        // last recorded frame is in the other one.
        const std::uint32_t slot = renderer->frameIndex == 0 ? 1u : 0u;  // the last frame's
        // Two timestamps for each zone plus the frame's own start and end: 3 zones would give 8
        // queries. The frame's pair comes first, at indices 0 and 1.
        const std::uint32_t count = 2 * renderer->profiler->ZoneCount(slot) + 2;
        std::vector<std::uint64_t> driver(count);
        // Without the wait flag this call returns VK_NOT_READY if a query has no result yet, so
        // VK_SUCCESS also shows that all the counted queries were written.
        ASSERT_EQ(vkGetQueryPoolResults(renderer->device->GetDevice(), renderer->profiler->QueryPool(),
                                        slot * rhi::kQueriesPerFrameSlot, count, count * sizeof(std::uint64_t),
                                        driver.data(), sizeof(std::uint64_t), VK_QUERY_RESULT_64_BIT),
                  VK_SUCCESS);
        // The pointer is typed as 64-bit values, so the offset counts queries, not bytes, and
        // matches the first query passed to the driver above.
        const auto* copied = static_cast<const std::uint64_t*>(renderer->profiler->ReadbackBuffer()->Map()) +
                             static_cast<std::size_t>(slot) * rhi::kQueriesPerFrameSlot;
        EXPECT_EQ(std::vector<std::uint64_t>(copied, copied + count), driver);
        EXPECT_GT(driver[1], driver[0]) << "the frame's end after its start";
        ASSERT_FALSE(renderer->profiler->Rows().empty());
        EXPECT_EQ(renderer->profiler->Rows()[0].name, "Frame");
        EXPECT_GT(renderer->profiler->Rows()[0].last, 0.0f);
    } else {
        EXPECT_EQ(table, "GPU timestamps unavailable on this device");
    }

    renderer->device->WaitIdle();
    ExpectDeviceValidationClean(*renderer->device);
    for (const LogCapture::Line& line : log.Lines()) {
        EXPECT_EQ(line.message.find("Vulkan error"), std::string::npos) << line.message;
    }

    renderer->Shutdown();
    // A second Shutdown must do nothing: the count below expects the closing message exactly once.
    renderer->Shutdown();
    int shutDownLines = 0;
    for (const LogCapture::Line& line : log.Lines()) {
        shutDownLines += line.message == "Renderer shut down" ? 1 : 0;
    }
    EXPECT_EQ(shutDownLines, 1);
    EXPECT_FALSE(renderer->initialized);
}

TEST_F(RendererFrameTest, FenceStillBusySkipsTheFrameWithoutTouchingTheSlot) {
    LogCapture log;
    ASSERT_TRUE(renderer->Initialize(window, 64, 48));
    ASSERT_TRUE(RunFrame());
    ASSERT_TRUE(RunFrame());
    // Two frames have used slots 0 and 1, so the next one returns to slot 0, whose fence is
    // replaced below.
    ASSERT_EQ(renderer->frameIndex, 0u);

    // A fence that never signals stands for a submission still running.
    renderer->device->WaitIdle();
    // The device is idle first because Vulkan forbids destroying a fence that a pending submission
    // still uses.
    renderer->frameSlots.fences[0] = renderer->device->CreateFence(false);
    // 1,000,000 ns is the 1 ms named in the expected message, and it keeps the wait on this fence
    // short.
    renderer->frameSlots.waitTimeoutNs = 1000000;
    renderer->BeginFrame();
    EXPECT_FALSE(renderer->IsFrameBegun());
    EXPECT_EQ(renderer->frameSlots.fenceTimeoutSkips, 1u);
    EXPECT_TRUE(log.Has("Frame skipped: frame slot 0 still busy on the GPU after 1 ms"));
    renderer->EndFrame();
    // A skipped frame does not advance the index, so the next attempt uses the same slot.
    EXPECT_EQ(renderer->frameIndex, 0u);
    EXPECT_FALSE(renderer->frameSlots.fences[0]->IsSignaled());  // not reset, nothing re-recorded

    // A fence created signalled lets the next BeginFrame pass its wait at once, which shows that
    // the renderer recovers and moves on to slot 1.
    renderer->frameSlots.fences[0] = renderer->device->CreateFence(true);
    EXPECT_TRUE(RunFrame());
    EXPECT_EQ(renderer->frameIndex, 1u);
    renderer->device->WaitIdle();
    ExpectDeviceValidationClean(*renderer->device);
}

}  // namespace
}  // namespace kavo::test
