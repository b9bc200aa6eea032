/*
 * Runs VulkanDevice on a real driver, the software one, instead of hand-made input. The windowed
 * test follows the whole path from SDL window to device, buffer, compute work and graphics
 * pipeline, then checks the validation output. Another asks for a device while SDL video is not
 * running and expects a null result. The remaining tests use the headless device that the shared
 * fixture provides.
 */
#include "engine/rhi/private/vulkan/device/vulkan_device.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "engine/rhi/private/vulkan/device/vulkan_debug_name.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "tests/common/log_capture.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/rhi_test_support.h"
#include "tests/rhi/rhi_test_work.h"

namespace kavo::test {
namespace {

using namespace rhi::vulkan;

// The engine's path: the window system's extensions come from SDL with a real
// (hidden) window on a private X server.
TEST(VulkanDeviceWindowed, CreatesOnTheSoftwareDeviceAndRunsWork) {
    // Must come before SDL_Init, which connects to the X server. Being declared first, it is also
    // destroyed last, after SDL_Quit.
    WindowTestDisplay xvfb;
    ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The Vulkan flag makes SDL load the Vulkan library, which it needs before it can name the
    // instance extensions.
    SDL_Window* window = SDL_CreateWindow("rhi test", 0, 0, 64, 64, SDL_WINDOW_VULKAN | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The inner scope destroys the device and all it made before the window and SDL go away.
        // The log is declared ahead of the device, so it still captures during the device's
        // destruction.
        LogCapture log;
        VulkanDeviceDesc desc;
        desc.window = window;
        desc.validation = true;
        std::unique_ptr<VulkanDevice> device = VulkanDevice::Create(desc);
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(device->HasSwapchainSupport());
        EXPECT_TRUE(log.Contains("Selected GPU: llvmpipe"));
        EXPECT_TRUE(log.Contains("rendering runs in software on llvmpipe"));
        EXPECT_TRUE(log.Contains("Device caps: bindless=true meshShader=true bufferDeviceAddress=true"));
        EXPECT_TRUE(log.Has("No dedicated async-compute queue; compute falls back to the graphics queue"));
        EXPECT_TRUE(log.Has("Attachment-based VRS (fragment shading rate): unsupported"));
        EXPECT_TRUE(log.Has("Vulkan device initialized successfully"));
        // Slot 15 is the last of the sixteen frame semaphores.
        EXPECT_NE(device->GetImageAvailableSemaphore(15), VK_NULL_HANDLE);
        // Indices wrap at sixteen, so 16 lands on slot 0.
        EXPECT_EQ(device->GetRenderFinishedSemaphore(16), device->GetRenderFinishedSemaphore(0));

        // Direct round trip.
        std::vector<std::uint32_t> data(256);
        // Fills element i with i + 7, so no element is zero and a buffer that was never written
        // cannot pass.
        std::iota(data.begin(), data.end(), 7u);
        auto buffer = device->CreateBuffer(rhi::BufferUsage::Storage, data.size() * 4, data.data());
        ASSERT_NE(buffer, nullptr);
        std::vector<std::uint32_t> back(data.size());
        ASSERT_TRUE(buffer->ReadbackData(back.data(), back.size() * 4, 0));
        EXPECT_EQ(back, data);

        // Compute writes the buffer.
        ASSERT_TRUE(RunBufferFill(*device, *buffer, 200, 3, 11));
        ASSERT_TRUE(buffer->ReadbackData(back.data(), back.size() * 4, 0));
        for (std::uint32_t i = 0; i < back.size(); ++i) {
            ASSERT_EQ(back[i], i < 200 ? i * 3 + 11 : data[i]) << "index " << i;
        }

        // A graphics pipeline.
        auto vertex = LoadShader(*device, "fullscreen_triangle.vert", rhi::ShaderStage::Vertex);
        auto fragment = LoadShader(*device, "solid_color.frag", rhi::ShaderStage::Fragment);
        rhi::GraphicsPipelineDesc pipelineDesc;
        pipelineDesc.vertexShader = vertex.get();
        pipelineDesc.fragmentShader = fragment.get();
        EXPECT_NE(device->CreateGraphicsPipeline(pipelineDesc), nullptr);
        EXPECT_TRUE(log.Has("Graphics pipeline created successfully"));

        // The GPU has to be idle before validation results are read and before the scope destroys
        // the resources.
        device->WaitIdle();
        ExpectDeviceValidationClean(*device);
        for (const LogCapture::Line& line : log.Lines()) {
            EXPECT_EQ(line.message.find("Vulkan error"), std::string::npos) << line.message;
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

TEST(VulkanDeviceWindowed, FailsCleanlyWithoutSdlVideo) {
    LogCapture log;
    // No window is given and SDL video is not initialised here, so the extension query fails.
    // Create must report that and return null.
    EXPECT_EQ(VulkanDevice::Create(), nullptr);
    EXPECT_TRUE(log.Has("SDL_Vulkan_GetInstanceExtensions failed — Vulkan not available"));
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class VulkanDeviceTest : public RhiDeviceTest {};

TEST_F(VulkanDeviceTest, HeadlessDeviceHasNoSwapchainAndKeepsItsCapsConsistent) {
    EXPECT_FALSE(device->HasSwapchainSupport());
    // With nothing to present to, the present queue is simply the graphics queue.
    EXPECT_EQ(device->GetPresentQueue(), device->GetGraphicsQueue());
    EXPECT_EQ(device->GetAsyncComputeQueue(), VK_NULL_HANDLE);
    EXPECT_EQ(device->GetAsyncComputeFamily(), kNoQueueFamily);
    const DeviceCaps& caps = device->GetCaps();
    // The capability and the function pointer must agree in both directions. A set capability with
    // a null pointer would lead to a call through null.
    EXPECT_EQ(caps.meshShader, device->GetEntryPoints().cmdDrawMeshTasks != nullptr);
    EXPECT_EQ(caps.rayTracing, device->GetEntryPoints().cmdTraceRays != nullptr);
    EXPECT_LE(caps.bindlessSlots, 4096u);
    EXPECT_TRUE(caps.softwareDevice) << "lavapipe runs on the CPU";
}

TEST_F(VulkanDeviceTest, FindMemoryTypeOnTheRealDevice) {
    EXPECT_EQ(FindMemoryType(device->GetPhysicalDevice(), 0, 0), kNoMemoryType);
    // Every type is allowed and no flags are required, so the first index is returned.
    EXPECT_EQ(FindMemoryType(device->GetPhysicalDevice(), ~0u, 0), 0u);
}

TEST_F(VulkanDeviceTest, DebugNamesNeedEveryArgument) {
    // A bare image without memory is enough, since naming needs only a valid handle.
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {4, 4, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    VkImage image = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateImage(device->GetDevice(), &info, nullptr, &image), VK_SUCCESS);
    // A null name, and below it a null device, must make the call do nothing.
    SetImageDebugName(device->GetDevice(), image, nullptr);
    SetImageDebugName(VK_NULL_HANDLE, image, "x");
    SetImageDebugName(device->GetDevice(), image, "TestImage");  // valid with debug utils enabled
    vkDestroyImage(device->GetDevice(), image, nullptr);
}

}  // namespace
}  // namespace kavo::test
