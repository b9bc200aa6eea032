// The font atlas, UI pipeline and overlay on a device: a few shapes, a clip
// and text drawn offscreen and read back, in the legacy and bindless modes.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/fonts/embedded_ui_font.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/text_ui/ui_overlay.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/offscreen_target.h"

namespace kavo::test {
namespace {

using namespace rhi::vulkan;

constexpr std::uint32_t kWidth = 64;  // a 1920x1080 canvas at 1/30
constexpr std::uint32_t kHeight = 36;

// Little-endian BGRA pixels read as one number: 0xAARRGGBB.
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kYellow = 0xFFFFFF00u;

// Runs the renderer's UI step into the target the way EndFrame does, and reads the pixels.
std::vector<std::uint32_t> DrawFrame(rhi::Renderer& renderer, OffscreenTarget& target) {
    VulkanDevice& device = *renderer.device;
    auto pixels =
        device.CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly, kWidth * kHeight * 4, nullptr);
    auto fence = device.CreateFence(false);
    VulkanCommandBuffer& commands = *renderer.FrameCommandBuffer();
    commands.Begin();
    commands.ImageBarrier({target.image, rhi::ImageLayout::Undefined, rhi::ImageLayout::ColorAttachment,
                           BarrierStage::TopOfPipe, BarrierStage::ColorAttachmentOutput, 0,
                           BarrierAccess::ColorAttachmentWrite});
    commands.BeginRendering({target.view, 1, 0, {0.0f, 0.0f, 0.0f, 1.0f}}, {kWidth, kHeight});
    commands.SetViewport({0, 0, kWidth, kHeight, 0, 1});
    commands.SetScissor({0, 0, kWidth, kHeight});
    renderer.DrawUISubmissions();
    commands.EndRendering();
    commands.ImageBarrier({target.image, rhi::ImageLayout::ColorAttachment, rhi::ImageLayout::TransferSrc,
                           BarrierStage::ColorAttachmentOutput, BarrierStage::Transfer,
                           BarrierAccess::ColorAttachmentWrite, BarrierAccess::MemoryRead});
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {kWidth, kHeight, 1};
    vkCmdCopyImageToBuffer(commands.GetHandle(), target.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           pixels->GetHandle(), 1, &region);
    commands.End();
    device.Submit(commands, fence.get());
    fence->Wait(10'000'000'000ull);
    std::vector<std::uint32_t> result(kWidth * kHeight);
    EXPECT_TRUE(pixels->ReadbackData(result.data(), result.size() * 4, 0));
    return result;
}

// The scene, in canvas units: left half red; a clipped panel whose green fill
// shows only in its clip; a blue line; a yellow rounded rectangle; white text.
std::vector<core::DrawCommand> Scene() {
    std::vector<core::DrawCommand> list;
    list.emplace_back(core::FilledRectData{{0, 0, 960, 1080}, {1, 0, 0, 1}});
    list.emplace_back(core::PushClipData{{960, 0, 480, 540}, true});
    list.emplace_back(core::FilledRectData{{0, 0, 1920, 1080}, {0, 1, 0, 1}});
    list.emplace_back(core::PopClipData{});
    list.emplace_back(core::LineData{{1500, 900}, {1920, 900}, {0, 0, 1, 1}, 120});
    list.emplace_back(core::RoundedRectData{{1440, 600, 480, 150}, {1, 1, 0, 1}, 60});
    list.emplace_back(core::TextData{"H", {1560, 0}, 600, {1, 1, 1, 1}, false});
    return list;
}

void ExpectScene(const std::vector<std::uint32_t>& px, const char* mode) {
    SCOPED_TRACE(mode);
    auto at = [&](std::uint32_t x, std::uint32_t y) { return px[y * kWidth + x]; };
    EXPECT_EQ(at(10, 18), kRed);
    EXPECT_EQ(at(31, 35), kRed);
    EXPECT_EQ(at(40, 8), kGreen);   // inside the clip
    EXPECT_EQ(at(40, 27), kBlack);  // the same fill outside its clip
    EXPECT_EQ(at(57, 30), kBlue);
    EXPECT_EQ(at(49, 22), kYellow);
    // The letter: some texels fully covered, its counter left dark.
    std::uint32_t brightest = 0;
    std::uint32_t covered = 0;
    for (std::uint32_t y = 0; y < 19; ++y) {
        for (std::uint32_t x = 50; x < kWidth; ++x) {
            const std::uint32_t red = (at(x, y) >> 16) & 0xFF;
            brightest = std::max(brightest, red);
            covered += red > 128 ? 1 : 0;
        }
    }
    EXPECT_GE(brightest, 200u);
    EXPECT_GE(covered, 10u);
    EXPECT_LE(covered, 120u);
}

TEST(RendererUI, FontAtlasPipelineAndOverlayInBothModes) {
    LogCapture logs;
    rhi::Renderer renderer;
    VulkanDeviceDesc desc;
    desc.headless = true;
    desc.validation = true;
    renderer.device = VulkanDevice::Create(desc);
    ASSERT_NE(renderer.device, nullptr) << "no Vulkan device (is lavapipe installed?)";
    renderer.displayWidth = kWidth;
    renderer.displayHeight = kHeight;
    renderer.frameSlots.commandBuffers[0] = renderer.device->CreateCommandBuffer();
    const auto font = rhi::GetEmbeddedUIFont();
    ASSERT_FALSE(font.empty());

    // Without a registry: the legacy pipeline over the atlas set.
    ASSERT_TRUE(renderer.LoadFontFromMemory(font.data(), font.size(), 32.0f, 256));
    EXPECT_TRUE(logs.Has("Font atlas uploaded: 256x256 R8"));
    EXPECT_TRUE(logs.Has("UI overlay pipeline created (legacy)"));
    EXPECT_TRUE(logs.Has("Font and UI pipeline initialized"));
    EXPECT_FALSE(renderer.ui->Bindless());
    EXPECT_EQ(renderer.ui->AtlasSlot(), 0xFFFFFFFFu);
    ASSERT_NE(renderer.GetFont(), nullptr);
    {
        OffscreenTarget target(*renderer.device, VK_FORMAT_B8G8R8A8_UNORM, kWidth, kHeight);
        const auto scene = Scene();
        const std::vector<core::DrawCommand> empty;
        renderer.SubmitUI({&empty, false});
        renderer.SubmitUI({&scene, false});
        ExpectScene(DrawFrame(renderer, target), "legacy");
        EXPECT_TRUE(renderer.ui->Submissions().empty());

        // A second load replaces everything; with the registry the atlas gets a slot.
        renderer.textureTable->SetBindless(std::make_unique<rhi::BindlessTextureRegistry>());
        ASSERT_TRUE(renderer.textureTable->Bindless()->Initialize(renderer.device.get()));
        logs.Clear();
        ASSERT_TRUE(renderer.LoadFontFromMemory(font.data(), font.size(), 32.0f, 256));
        EXPECT_TRUE(logs.Has("Font atlas registered in bindless slot 0"));
        EXPECT_TRUE(logs.Has("UI overlay pipeline created (bindless)"));
        EXPECT_TRUE(renderer.ui->Bindless());
        renderer.SubmitUI({&scene, false});
        ExpectScene(DrawFrame(renderer, target), "bindless");
    }

    // A failed load drops the earlier font: no font, no UI.
    logs.Clear();
    const std::uint8_t junk[64] = {};
    EXPECT_FALSE(renderer.LoadFontFromMemory(junk, sizeof(junk), 32.0f, 256));
    EXPECT_EQ(renderer.GetFont(), nullptr);
    EXPECT_FALSE(renderer.LoadFont("/nonexistent/font.ttf", 32.0f, 256));
    EXPECT_TRUE(logs.Has("Font: failed to open '/nonexistent/font.ttf'"));

    renderer.ui->Destroy(renderer.device.get());
    renderer.textureTable->SetBindless(nullptr);
    renderer.frameSlots.commandBuffers[0].reset();
    ExpectDeviceValidationClean(*renderer.device);
}

}  // namespace
}  // namespace kavo::test
