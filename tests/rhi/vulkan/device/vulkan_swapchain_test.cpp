/*
 * Presents real frames through VulkanSwapchain on a private X server and checks how it behaves
 * across resizes and failures. The fixture owns the window, the device and two frame slots.
 * PresentClearedFrame drives one slot through wait, acquire, record, submit and present. A false
 * result means the caller has to resize the chain before going on. After each test the fixture
 * waits for the device and checks the validation output.
 */
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/rhi/private/vulkan/commands/render_graph.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "tests/common/log_capture.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/rhi_test_support.h"

namespace kavo::test {
namespace {

using namespace rhi::vulkan;

// A real window on a private X server with a validating device made for it.
class SwapchainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion leaves only SetUp; GoogleTest still calls TearDown, which therefore
        // has to cope with a missing device or window.
        ASSERT_FALSE(m_xvfb.Display().empty()) << "Xvfb did not start";
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("swap chain test", 0, 0, 160, 120, SDL_WINDOW_VULKAN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        VulkanDeviceDesc desc;
        desc.window = window;
        desc.validation = true;
        device = VulkanDevice::Create(desc);
        ASSERT_NE(device, nullptr);
        for (auto& frame : frames) {
            frame.commands = device->CreateCommandBuffer();
            // Created signalled, because PresentClearedFrame waits on the fence before anything
            // has been submitted with it.
            frame.fence = device->CreateFence(true);
            ASSERT_TRUE(frame.commands && frame.fence);
        }
    }
    void TearDown() override {
        if (device) {
            // Frames may still be in flight when a test ends, and their command buffers and fences
            // must not be destroyed while in use.
            device->WaitIdle();
            ExpectDeviceValidationClean(*device);
        }
        // Order matters: command buffers and fences belong to the device, and the device was made
        // for the window, so each goes before what it depends on.
        for (auto& frame : frames) {
            frame.commands.reset();
            frame.fence.reset();
        }
        device.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }

    /// Resizes the X window and lets the server apply it.
    void SetWindowSize(int width, int height) {
        SDL_SetWindowSize(window, width, height);
        SDL_PumpEvents();
        // The server applies the new size asynchronously. The pause gives it time, and the second
        // pump collects the resulting events.
        SDL_Delay(20);
        SDL_PumpEvents();
    }

    /// Acquires, clears the image to a colour through the render graph and
    /// presents it. False when acquire or present asked for a rebuild.
    bool PresentClearedFrame(VulkanSwapchain& chain, float red) {
        Frame& frame = frames[m_slot];
        // Waits up to five seconds for this slot's previous submission, so that its command buffer
        // can be recorded again.
        frame.fence->Wait(5'000'000'000ull);
        chain.SetFrameSlot(m_slot);
        // Leaves before the fence is reset. It stays signalled, so the next wait on this slot
        // returns at once instead of timing out on work that was never submitted.
        if (!chain.AcquireNextImage(2'000'000'000ull)) {
            return false;
        }
        frame.fence->Reset();
        frame.commands->Begin();
        RenderGraph graph;
        // Importing the image as undefined discards its old contents, which is fine because the
        // whole image is cleared.
        const std::uint32_t image =
            graph.ImportImage("swapchain", chain.GetImages()[chain.GetCurrentImage()], VK_IMAGE_ASPECT_COLOR_BIT,
                              VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::None);
        // Cleared the engine's way: dynamic rendering with a clear load op.
        graph.AddPass("clear", {{image, RGAccess::ColorAttachmentWrite}}, [&](VkCommandBuffer) {
            ColorAttachmentDesc colour;
            colour.view = chain.GetImageViews()[chain.GetCurrentImage()];
            colour.loadOp = 1;
            colour.clearColor[0] = red;
            colour.clearColor[1] = 0.25f;
            colour.clearColor[2] = 0.5f;
            colour.clearColor[3] = 1.0f;
            frame.commands->BeginRendering(colour, chain.GetImageExtent());
            // Nothing is drawn in between; beginning the rendering with a clear load op is what
            // fills the image.
            frame.commands->EndRendering();
        });
        // A pass without a callback: it exists so that the graph moves the image to the layout
        // presentation needs.
        graph.AddPass("present", {{image, RGAccess::Present}}, nullptr);
        graph.Execute(frame.commands->GetHandle());
        frame.commands->End();

        const VkSemaphore wait = device->GetImageAvailableSemaphore(m_slot);
        // Chosen by image, not by frame slot. Presentation may still be waiting on the semaphore
        // after the slot's fence has signalled, and only getting the same image again shows that
        // it is free.
        const VkSemaphore signal = device->GetRenderFinishedSemaphore(chain.GetCurrentImage());
        // Holds back colour output until the image has really been acquired; earlier stages may
        // start.
        const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        const VkCommandBuffer handle = frame.commands->GetHandle();
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &wait;
        submit.pWaitDstStageMask = &stage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &handle;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &signal;
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that
        // returns void.
        EXPECT_EQ(vkQueueSubmit(device->GetGraphicsQueue(), 1, &submit, frame.fence->GetHandle()), VK_SUCCESS);
        // Switches between slots 0 and 1. It happens before Present, so the slot moves on even if
        // presenting asks for a rebuild.
        m_slot ^= 1;
        return chain.Present();
    }

    struct Frame {
        std::unique_ptr<VulkanCommandBuffer> commands;
        std::unique_ptr<VulkanFence> fence;
    };

    SDL_Window* window = nullptr;
    std::unique_ptr<VulkanDevice> device;
    Frame frames[2];

private:
    // As a member it is created before SetUp and destroyed after TearDown, so the X server
    // outlives every SDL call.
    WindowTestDisplay m_xvfb;
    std::uint32_t m_slot = 0;
};

TEST_F(SwapchainWindowTest, PresentsClearedFramesThroughResizes) {
    LogCapture log;
    SetPreRotationEnabled(true);
    std::unique_ptr<VulkanSwapchain> chain = device->CreateSwapchain(window, 160, 120);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->GetExtent().width, 160u);
    EXPECT_EQ(chain->GetExtent().height, 120u);
    // Zero stands for no rotation here; Vulkan's own identity bit is 1.
    EXPECT_EQ(chain->GetTransform(), 0u);
    EXPECT_EQ(chain->GetImageExtent().width, 160u);
    EXPECT_GE(chain->GetImageCount(), 2u);
    // Each image needs a render-finished semaphore of its own, so the image count may not exceed
    // the semaphore count.
    EXPECT_LE(chain->GetImageCount(), kFrameSemaphoreCount);
    EXPECT_EQ(chain->GetImageViews().size(), chain->GetImageCount());
    EXPECT_EQ(chain->GetFormat(), rhi::Format::BGRA8Srgb);
    EXPECT_TRUE(log.Has(fmt::format("Swap chain created (160x120, {} images, transform identity, image 160x120)",
                                    chain->GetImageCount())));

    // The first size equals the one the chain was created with, so a resize that changes nothing
    // has to succeed too.
    const std::pair<int, int> sizes[] = {{160, 120}, {200, 100}, {96, 144}, {240, 180}};
    int presented = 0;
    for (const auto& [width, height] : sizes) {
        SetWindowSize(width, height);
        ASSERT_TRUE(chain->Resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
        EXPECT_EQ(chain->GetExtent().width, static_cast<std::uint32_t>(width));
        EXPECT_EQ(chain->GetExtent().height, static_cast<std::uint32_t>(height));
        EXPECT_TRUE(log.Has(fmt::format("Swap chain resized to {}x{} (transform identity, image {}x{})", width, height,
                                        width, height)));
        for (int i = 0; i < 3; ++i) {
            if (PresentClearedFrame(*chain, 0.1f * static_cast<float>(i))) {
                ++presented;
            } else {
                // Rebuilds at the same size and goes on with the next frame; the lost one is not
                // tried again.
                ASSERT_TRUE(chain->Resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
            }
        }
    }
    // Four sizes with three frames each make 12 attempts, so at most two may be lost to rebuilds.
    EXPECT_GE(presented, 10);
    device->WaitIdle();
    for (const LogCapture::Line& line : log.Lines()) {
        EXPECT_EQ(line.message.find("Vulkan error"), std::string::npos) << line.message;
    }
}

TEST_F(SwapchainWindowTest, FailedResizeIsNotCarriedIntoLaterFrames) {
    std::unique_ptr<VulkanSwapchain> chain = device->CreateSwapchain(window, 160, 120);
    ASSERT_NE(chain, nullptr);
    // Presents once first, so the failing resize meets a chain that has been in use.
    ASSERT_TRUE(PresentClearedFrame(*chain, 0.5f));

    // More images than there are frame semaphores.
    LogCapture log;
    // Asks for 17 images where the device can synchronise 16, which forces the resize to fail.
    chain->SetImageCountOverride(kFrameSemaphoreCount + 1);
    EXPECT_FALSE(chain->Resize(160, 120));
    EXPECT_TRUE(log.Contains("but the device syncs at most 16 - unsupported"));
    EXPECT_TRUE(log.Has("Swap chain resize to 160x120 failed; presentation paused until the next resize"));
    EXPECT_FALSE(chain->IsUsable());
    // After the failure the chain is empty, not left with its old images. Acquire and Present must
    // then return false instead of using handles that are gone.
    EXPECT_EQ(chain->GetImageCount(), 0u);
    EXPECT_TRUE(chain->GetImageViews().empty());
    chain->SetFrameSlot(0);
    EXPECT_FALSE(chain->AcquireNextImage(1'000'000ull));
    EXPECT_FALSE(chain->Present());

    // The next good resize brings presentation back.
    chain->SetImageCountOverride(0);
    ASSERT_TRUE(chain->Resize(160, 120));
    EXPECT_TRUE(chain->IsUsable());
    // A complete frame shows that no acquired image or pending semaphore from before the failure
    // gets in the way.
    EXPECT_TRUE(PresentClearedFrame(*chain, 0.75f));
}

TEST(SwapchainHeadless, HeadlessDeviceCannotPresent) {
    VulkanDeviceDesc desc;
    desc.headless = true;
    std::unique_ptr<VulkanDevice> device = VulkanDevice::Create(desc);
    ASSERT_NE(device, nullptr);
    // Capturing starts after the device exists, so only the swap chain request is recorded.
    LogCapture log;
    // The missing window system is reported first, so the null window does no harm.
    EXPECT_EQ(device->CreateSwapchain(nullptr, 64, 64), nullptr);
    EXPECT_TRUE(log.Has("Cannot create a swap chain: the device has no window system"));
}

}  // namespace
}  // namespace kavo::test
