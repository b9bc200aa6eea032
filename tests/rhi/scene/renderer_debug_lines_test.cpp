// Debug lines recorded by the renderer into a small colour target on
// lavapipe: the line box covers the pixels along the segment and nothing else.
// The pipeline stands in for the wireframe pipeline with the same layout: its
// vertex stage takes the pushed model matrix as clip space, its fragment
// stage writes white.

#include <gtest/gtest.h>

#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/mesh_data.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/scene/scene_pipelines.h"
#include "engine/rhi/private/vulkan/embedded_shaders.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "tests/rhi/renderer_gpu_fixture.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// Side of the square target in pixels. Clip space is 2 wide, so one pixel spans 2 / 16 = 0.125,
// and the centre of pixel i lies at (i + 0.5) * 0.125 - 1.
constexpr std::uint32_t kSize = 16;

// Gives the renderer just what its debug-line path needs: a box mesh in slot 0, a wireframe
// pipeline, a command buffer for the current frame and an image to draw into. SetUp plants these
// in the renderer's own tables, Draw records and submits one pass through them and returns the
// pixels, and TearDown takes them out again before the base fixture shuts down. Tests can remove a
// piece between SetUp and Draw to see how the renderer copes.
class DebugLinesGpuTest : public RendererGpuTest {
protected:
    void SetUp() override {
        RendererGpuTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the renderer is used.
        if (HasFatalFailure()) {
            return;
        }
        vulkan::VulkanDevice& device = *renderer->device;
        const MeshData box = MeshData::CreateBox(1.0f);
        // The line drawing takes its box from slot 0. Each line's matrix stretches a unit box,
        // whose end faces at -0.5 and 0.5 along Z land on the two ends of the segment.
        MeshSlot& slot = renderer->meshes->Slots()[0];
        slot.vertexBuffer = device.CreateBuffer(BufferUsage::Vertex | BufferUsage::GpuOnly,
                                                box.vertices.size() * sizeof(MeshVertex), box.vertices.data());
        slot.indexBuffer = device.CreateBuffer(BufferUsage::Index | BufferUsage::GpuOnly,
                                               box.indices.size() * sizeof(std::uint32_t), box.indices.data());
        slot.indexCount = static_cast<std::uint32_t>(box.indices.size());

        const auto vert = vulkan::FindEmbeddedShader("shadow_depth.vert");
        const auto frag = vulkan::FindEmbeddedShader("flat_white.frag");
        m_vertex = device.CreateShaderModule(ShaderStage::Vertex, vert.data(), vert.size_bytes());
        m_fragment = device.CreateShaderModule(ShaderStage::Fragment, frag.data(), frag.size_bytes());
        // Also catches a missing embedded shader, since the lookups above are not checked on their
        // own.
        ASSERT_TRUE(m_vertex && m_fragment);
        GraphicsPipelineDesc desc;
        desc.vertexShader = m_vertex.get();
        desc.fragmentShader = m_fragment.get();
        desc.vertexBindings = {{0, sizeof(MeshVertex), false}};
        // Only the three-float position is fed to the shader, but the binding's stride stays the
        // full MeshVertex because the buffer holds whole vertices.
        desc.vertexAttributes = {{0, 0, Format::RGB32Float, 0}};
        desc.cullMode = 0;
        // Must agree with the format of the target created below, as dynamic rendering requires
        // the pipeline and attachment formats to match.
        desc.colorFormats = {Format::RGBA8Unorm, Format::Undefined, Format::Undefined};
        desc.setLayouts = {renderer->vk->textureSetLayout, renderer->vk->sceneSetLayout, renderer->vk->shadowSetLayout,
                           renderer->vk->skySetLayout};
        // The renderer takes ownership of the pipeline; TearDown releases it by setting null.
        renderer->scenePipelines->SetWireframe(device.CreateGraphicsPipeline(desc));
        ASSERT_NE(renderer->scenePipelines->Wireframe(), nullptr);
        renderer->frameSlots.commandBuffers[renderer->frameIndex] = device.CreateCommandBuffer();

        OwnedImageDesc target;
        target.format = VK_FORMAT_R8G8B8A8_UNORM;
        target.extent = {kSize, kSize, 1};
        // Transfer source lets the pixels be copied out, and sampled usage is required because
        // Draw leaves the image in the shader-read layout.
        target.usage =
            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        m_target = CreateOwnedImage(device, target);
        ASSERT_NE(m_target.view, VK_NULL_HANDLE);
    }
    void TearDown() override {
        // gtest runs TearDown even after a fatal failure in SetUp, so the renderer may not exist.
        if (renderer != nullptr) {
            // The image, buffers and pipeline below may only be destroyed once the GPU no longer
            // uses them.
            renderer->device->WaitIdle();
            DestroyOwnedImage(renderer->device->GetDevice(), m_target);
            renderer->frameSlots.commandBuffers[renderer->frameIndex].reset();
            renderer->scenePipelines->SetWireframe(nullptr);
            renderer->meshes->Slots()[0].vertexBuffer.reset();
            renderer->meshes->Slots()[0].indexBuffer.reset();
            // Cleared together with the buffers, so the slot does not keep a count for indices
            // that are gone.
            renderer->meshes->Slots()[0].indexCount = 0;
        }
        RendererGpuTest::TearDown();
    }

    /// Records the lines into the cleared target and reads it back.
    std::vector<std::uint8_t> Draw(const std::vector<DebugLine>& lines) {
        vulkan::VulkanCommandBuffer& commands = *renderer->FrameCommandBuffer();
        commands.Begin();
        const VkCommandBuffer cmd = commands.GetHandle();
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        // An undefined old layout discards the previous contents, which is fine because the pass
        // clears the image, and it lets Draw start from whatever layout the image was in.
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = m_target.image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0,
                             0, nullptr, 0, nullptr, 1, &barrier);
        VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        color.imageView = m_target.view;
        color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        color.clearValue.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
        VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
        rendering.renderArea = {{0, 0}, {kSize, kSize}};
        rendering.layerCount = 1;
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachments = &color;
        vkCmdBeginRendering(cmd, &rendering);
        const VkViewport viewport{0, 0, kSize, kSize, 0, 1};
        vkCmdSetViewport(cmd, 0, 1, &viewport);
        const VkRect2D scissor{{0, 0}, {kSize, kSize}};
        vkCmdSetScissor(cmd, 0, 1, &scissor);
        // Viewport and scissor are dynamic state and are set before this call, inside the open
        // rendering pass.
        renderer->DrawDebugLines(lines.data(), static_cast<std::uint32_t>(lines.size()));
        vkCmdEndRendering(cmd);
        // The same barrier is reused: image, range and queue families stay as they were, and only
        // the access masks and layouts change.
        barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                             0, 0, nullptr, 0, nullptr, 1, &barrier);
        commands.End();
        auto fence = renderer->device->CreateFence(false);
        renderer->device->Submit(commands, fence.get());
        // The pixels are read only after the submitted pass has had up to five seconds to finish.
        fence->Wait(5'000'000'000ull);
        return ReadLevel(m_target.image, 0, kSize, kSize);
    }

    static std::uint8_t Red(const std::vector<std::uint8_t>& pixels, std::uint32_t x, std::uint32_t y) {
        // Four bytes per pixel with red first, so pixel (8, 8) starts at byte (8 * 16 + 8) * 4 =
        // 544. There is no bounds check, so callers confirm the size first.
        return pixels[(y * kSize + x) * 4];
    }

private:
    std::unique_ptr<vulkan::VulkanShaderModule> m_vertex;
    std::unique_ptr<vulkan::VulkanShaderModule> m_fragment;
    OwnedImage m_target;
};

// The box spans y 0.0525 to 0.0725, which holds the centre of row 8 but not those of rows 7 and 9
// at -0.0625 and 0.1875. In x it runs from pixel position (-0.9 + 1) * 8 = 0.8 to 15.2.
TEST_F(DebugLinesGpuTest, ALineBoxCoversTheRowOfItsSegmentOnly) {
    // Row 8's pixel centres lie at clip y = 0.0625; the box is 0.02 thick around it.
    const std::vector<DebugLine> lines = {
        DebugLine{-0.9f, 0.0625f, 0.5f, 0.9f, 0.0625f, 0.5f, 1, 1, 1, 1},
        DebugLine{0.0f, -0.9f, 0.5f, 0.0004f, -0.9f, 0.5f, 1, 1, 1, 1},  // too short: not drawn
    };
    const std::vector<std::uint8_t> pixels = Draw(lines);
    ASSERT_EQ(pixels.size(), kSize * kSize * 4);
    // The columns checked stay clear of both ends of the segment, so rounding at the edges cannot
    // affect them.
    for (std::uint32_t x = 2; x < 14; ++x) {
        EXPECT_EQ(Red(pixels, x, 8), 255) << "x " << x;
    }
    EXPECT_EQ(Red(pixels, 8, 7), 0);
    EXPECT_EQ(Red(pixels, 8, 9), 0);
    // The centre of column 0 is at 0.5, left of the box's start at 0.8.
    EXPECT_EQ(Red(pixels, 0, 8), 0);  // past the segment's end
    EXPECT_EQ(Red(pixels, 8, 1), 0);  // the short segment
}

// Draws the segment that lights pixel (8, 8) in the test above, so black there means the line was
// skipped.
TEST_F(DebugLinesGpuTest, NothingIsDrawnWithoutTheBoxSlot) {
    // Only the index buffer goes; the vertex buffer, index count and pipeline stay, so the
    // renderer has to notice this one gap. The pass still clears the target, which keeps the
    // readback valid.
    renderer->meshes->Slots()[0].indexBuffer.reset();
    const std::vector<std::uint8_t> pixels = Draw({DebugLine{-0.9f, 0.0625f, 0.5f, 0.9f, 0.0625f, 0.5f, 1, 1, 1, 1}});
    ASSERT_EQ(pixels.size(), kSize * kSize * 4);
    EXPECT_EQ(Red(pixels, 8, 8), 0);
}

}  // namespace
}  // namespace kavo::test
