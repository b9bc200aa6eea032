/*
 * Runs the command buffer, fence and barrier translation against Vulkan and checks results the GPU
 * really produced. The device tests record work, submit it, wait on a fence and read a buffer
 * back, so a missing barrier or wrong state can show up as wrong values. The translation test
 * needs no device and checks bit masks alone.
 */
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"

#include <gtest/gtest.h>

#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/offscreen_target.h"
#include "tests/rhi/rhi_test_support.h"
#include "tests/rhi/rhi_test_work.h"

namespace kavo::test {
namespace {

using namespace rhi::vulkan;

class VulkanCommandBufferTest : public RhiDeviceTest {};

TEST_F(VulkanCommandBufferTest, ComputeDispatchWritesABuffer) {
    const std::uint32_t count = 1000;
    auto buffer = device->CreateBuffer(rhi::BufferUsage::Storage, count * 4, nullptr);
    ASSERT_NE(buffer, nullptr);
    // The last two arguments are the factor and the offset of the expected pattern: element 0
    // holds 5 and element 999 holds 6998.
    ASSERT_TRUE(RunBufferFill(*device, *buffer, count, 7, 5));
    std::vector<std::uint32_t> values(count);
    ASSERT_TRUE(buffer->ReadbackData(values.data(), count * 4, 0));
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(values[i], i * 7 + 5) << "index " << i;
    }
}

TEST_F(VulkanCommandBufferTest, FenceStatesAndTimeOut) {
    auto signaled = device->CreateFence(true);
    ASSERT_NE(signaled, nullptr);
    EXPECT_TRUE(signaled->IsSignaled());
    signaled->Reset();
    EXPECT_FALSE(signaled->IsSignaled());

    // Capture starts after the signaled fence is done with, so the single line expected below can
    // only come from the wait that times out.
    LogCapture log;
    auto never = device->CreateFence(false);
    ASSERT_NE(never, nullptr);
    never->Wait(1'000'000);  // 1 ms: times out
    ASSERT_EQ(log.Lines().size(), 1u);
    // A result of 0 from rfind at position 0 means the message starts with this text. Error 2 is
    // VK_TIMEOUT.
    EXPECT_EQ(log.Lines()[0].message.rfind("Vulkan error 2 at ", 0), 0u) << log.Lines()[0].message;
    EXPECT_NE(log.Lines()[0].message.find("vulkan_fence.cpp:"), std::string::npos);
    // A timed-out wait returns and leaves the fence unsignaled.
    EXPECT_FALSE(never->IsSignaled());
}

TEST(BarrierBits, TranslateBitByBit) {
    EXPECT_EQ(ToVkPipelineStages(0), 0u);
    // Six input bits give five Vulkan flags: 0x1F supplies them and 0x100 adds nothing. In the
    // access checks below, 0x40 is likewise ignored next to 0xA.
    EXPECT_EQ(ToVkPipelineStages(0x1F | 0x100),
              static_cast<VkPipelineStageFlags>(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT |
                                                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                                VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                                                VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT));
    EXPECT_EQ(ToVkAccess(0x5),
              static_cast<VkAccessFlags>(VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_MEMORY_READ_BIT));
    EXPECT_EQ(ToVkAccess(0xA | 0x40),
              static_cast<VkAccessFlags>(VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT));
}

// Clear, keep and draw through dynamic rendering, then read the pixels back.
TEST_F(VulkanCommandBufferTest, RenderingClearsKeepsAndDraws) {
    constexpr std::uint32_t kSize = 16;
    const OffscreenTarget target(*device, VK_FORMAT_R8G8B8A8_UNORM, kSize, kSize);
    ASSERT_TRUE(target.ok);
    const VkImage image = target.image;
    const VkImageView view = target.view;
    {
        // The inner block releases the command buffer, pipeline and buffer before the target they
        // refer to goes away.
        auto pixels =
            device->CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly, kSize * kSize * 4, nullptr);
        auto vertex = LoadShader(*device, "fullscreen_triangle.vert", rhi::ShaderStage::Vertex);
        auto fragment = LoadShader(*device, "solid_color.frag", rhi::ShaderStage::Fragment);
        rhi::GraphicsPipelineDesc desc;
        desc.vertexShader = vertex.get();
        desc.fragmentShader = fragment.get();
        desc.cullMode = 0;
        desc.colorFormats = {rhi::Format::RGBA8Unorm, rhi::Format::Undefined, rhi::Format::Undefined};
        auto pipeline = device->CreateGraphicsPipeline(desc);
        auto commands = device->CreateCommandBuffer();
        auto fence = device->CreateFence(false);
        ASSERT_TRUE(pixels && pipeline && commands && fence);
        // The raw push constant call needs the layout, which is reached through the Vulkan
        // pipeline base class.
        const VkPipelineLayout layout = static_cast<VulkanPipelineBase*>(pipeline.get())->GetLayout();
        // Must be called between BeginRendering and EndRendering. The viewport always spans the
        // full target, and the scissor alone decides which pixels take the colour.
        auto drawColor = [&](const float(&color)[4], ScissorRect rect) {
            commands->BindPipeline(pipeline.get());
            commands->SetViewport({0, 0, kSize, kSize, 0, 1});
            commands->SetScissor(rect);
            vkCmdPushConstants(commands->GetHandle(), layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                               0, sizeof(color), color);
            commands->Draw(3, 1, 0, 0);
        };

        commands->Begin();
        // Starting from Undefined lets the old contents be discarded, which is fine because the
        // first pass clears the target.
        commands->ImageBarrier({image, rhi::ImageLayout::Undefined, rhi::ImageLayout::ColorAttachment,
                                BarrierStage::TopOfPipe, BarrierStage::ColorAttachmentOutput, 0,
                                BarrierAccess::ColorAttachmentWrite});
        ColorAttachmentDesc clear{view, 1, 0, {1.0f, 0.0f, 0.0f, 1.0f}};
        commands->BeginRendering(clear, {kSize, kSize});
        drawColor({0.0f, 1.0f, 0.0f, 1.0f}, {0, 0, kSize / 2, kSize});  // left half green
        commands->EndRendering();
        // The layout is the same on both sides, so this only orders the two passes. The read
        // access is needed because the second pass loads the pixels the first one wrote.
        commands->ImageBarrier({image, rhi::ImageLayout::ColorAttachment, rhi::ImageLayout::ColorAttachment,
                                BarrierStage::ColorAttachmentOutput, BarrierStage::ColorAttachmentOutput,
                                BarrierAccess::ColorAttachmentWrite,
                                BarrierAccess::ColorAttachmentRead | BarrierAccess::ColorAttachmentWrite});
        // The 0 in the second field, where the first pass had 1, keeps the existing pixels. The
        // zero colour is not applied; if it were, the green and red checks would fail.
        ColorAttachmentDesc keep{view, 0, 0, {0.0f, 0.0f, 0.0f, 0.0f}};
        commands->BeginRendering(keep, {kSize, kSize});
        drawColor({0.0f, 0.0f, 1.0f, 1.0f}, {0, 0, kSize / 2, kSize / 2});  // top-left quarter blue
        commands->EndRendering();
        commands->ImageBarrier({image, rhi::ImageLayout::ColorAttachment, rhi::ImageLayout::TransferSrc,
                                BarrierStage::ColorAttachmentOutput, BarrierStage::Transfer,
                                BarrierAccess::ColorAttachmentWrite, BarrierAccess::MemoryRead});
        // Row length and image height stay 0, which means tightly packed rows, so pixel (x, y)
        // lands at y * 16 + x as the lookup below assumes.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {kSize, kSize, 1};
        vkCmdCopyImageToBuffer(commands->GetHandle(), image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, pixels->GetHandle(),
                               1, &region);
        commands->End();
        device->Submit(*commands, fence.get());
        // Five seconds in nanoseconds. The readback is only meaningful once the GPU has finished
        // the copy.
        fence->Wait(5'000'000'000ull);

        std::vector<std::uint32_t> rgba(kSize * kSize);
        ASSERT_TRUE(pixels->ReadbackData(rgba.data(), rgba.size() * 4, 0));
        auto at = [&](std::uint32_t x, std::uint32_t y) { return rgba[y * kSize + x]; };
        // The bytes R, G, B, A read as 0xAABBGGRR, so opaque blue is 0xFFFF0000. Point (2, 2) lies
        // in both scissor rectangles, so the later draw wins.
        EXPECT_EQ(at(2, 2), 0xFFFF0000u);   // blue (little-endian RGBA)
        EXPECT_EQ(at(2, 12), 0xFF00FF00u);  // green kept by the load pass
        EXPECT_EQ(at(12, 2), 0xFF0000FFu);  // red clear
        // Outside both rectangles, so the red must survive the second pass as well.
        EXPECT_EQ(at(12, 12), 0xFF0000FFu);
    }
}

}  // namespace
}  // namespace kavo::test
