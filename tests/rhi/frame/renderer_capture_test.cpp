// Screenshots of a real swap chain on lavapipe in an Xvfb window: a frame
// whose image is cleared to a known colour goes through DrawScene and
// EndFrame, is copied before present on request, and comes out of the PNG
// with its channels in RGBA order.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/ecs/world.h"
#include "engine/rhi/formats/image_decoder.h"
#include "engine/rhi/private/composite/composite_pass.h"
#include "engine/rhi/private/scene/scene_pipelines.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

class RendererCaptureTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        windowWidth = 40;
        windowHeight = 24;
        windowTitle = "capture test";
        shadowMapResolution = 0;
        rasterPathsOnly = false;
        // The tests share one renderer, taken apart as below by the first.
        shareRendererInSuite = true;
        WindowedRendererTest::SetUp();
        ASSERT_TRUE(InitializeRenderer());
        // Only the composite's absence is under test: no TAA or motion
        // vectors, which read through the HDR target's sampler.
        renderer->settings.taa = false;
        // Without the HDR target the frame renders straight into the
        // swap-chain image, so a cleared colour reaches the capture untouched.
        renderer->device->WaitIdle();
        (void)renderer->composite->ExchangePipeline(nullptr);
        renderer->DestroyHDRTarget();
        // The scene pipelines render into the HDR format; without its target
        // nothing of the scene is drawn, only the cleared colour remains.
        renderer->scenePipelines->Destroy();
    }

    /// One frame through DrawScene whose colour target is cleared to rgb.
    void RenderClearedFrame(float r, float g, float b, bool requestCapture) {
        renderer->BeginFrame();
        ASSERT_TRUE(renderer->IsFrameBegun());
        const VkCommandBuffer cmd = renderer->FrameCommandBuffer()->GetHandle();
        VkClearAttachment clear{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
        clear.clearValue.color = {{r, g, b, 1.0f}};
        const VkClearRect rect{{{0, 0}, {renderer->renderWidth, renderer->renderHeight}}, 0, 1};
        vkCmdClearAttachments(cmd, 1, &clear, 1, &rect);
        core::World world;
        renderer->DrawScene(world, glm::mat4(1.0f), glm::vec3(0.0f), kNullEntity);
        if (requestCapture) {
            renderer->RequestSwapchainCapture();
        }
        renderer->EndFrame();
    }

    TempDir dir;
};

TEST_F(RendererCaptureTest, CapturedFrameKeepsItsColoursInRgbaOrder) {
    LogCapture log;
    const std::string path = (dir.Path() / "shot.png").string();
    // An earlier frame in another colour: the capture holds the requested frame only.
    RenderClearedFrame(0.0f, 0.0f, 1.0f, false);
    RenderClearedFrame(1.0f, 0.0f, 0.0f, true);
    ASSERT_TRUE(renderer->CaptureSwapchainToPNG(path));

    const VkExtent2D extent = renderer->swapchain->GetExtent();
    EXPECT_TRUE(log.Contains(fmt::format("Captured swapchain to {} ({}x{})", path, extent.width, extent.height)));
    int width = 0, height = 0, channels = 0;
    std::uint8_t* pixels = rhi::DecodeImageRGBA(path, &width, &height, &channels);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(width), extent.width);
    EXPECT_EQ(static_cast<std::uint32_t>(height), extent.height);
    const std::size_t centre = (static_cast<std::size_t>(height / 2) * width + width / 2) * 4;
    EXPECT_EQ(pixels[centre + 0], 255);
    EXPECT_EQ(pixels[centre + 1], 0);
    EXPECT_EQ(pixels[centre + 2], 0);
    EXPECT_EQ(pixels[centre + 3], 255);
    std::free(pixels);

    // The copy is used once; a capture with nothing copied since fails.
    EXPECT_FALSE(renderer->CaptureSwapchainToPNG(path));
}

TEST_F(RendererCaptureTest, CaptureWithoutARequestBeforeEndFrameFailsWithAWarning) {
    LogCapture log;
    const std::string path = (dir.Path() / "none.png").string();
    RenderClearedFrame(0.0f, 1.0f, 0.0f, false);
    EXPECT_FALSE(renderer->CaptureSwapchainToPNG(path));
    EXPECT_TRUE(log.Contains(
        fmt::format("CaptureSwapchainToPNG: no frame was copied for {} (request the capture before EndFrame)", path)));
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace kavo::test
