// The TAA resolve and the motion-vector pass on lavapipe, with the
// validation layer and its synchronization checks on: known HDR and depth
// contents go in, the resolved and motion images come back out and are
// compared with what the rules give for them.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/formats/image_decoder.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/temporal/motion_vector_pass.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/frame/post_pass_fixture.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

constexpr float kDark = 0.25f;   // exact in half precision
constexpr float kLight = 0.625f;
constexpr float kBright = 10.0f;

/// Grey checker of kDark and kLight.
float Checker(std::uint32_t x, std::uint32_t y) {
    return ((x + y) & 1u) != 0 ? kLight : kDark;
}

class RendererTaaTest : public PostPassTest {
protected:
    void SetUp() override {
        windowWidth = 16;
        windowHeight = 16;
        // The tests start the renderer alike; each leaves the TAA targets made.
        shareRendererInSuite = true;
        PostPassTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NE(renderer->taa->Pipeline(), nullptr);
        width = renderer->renderWidth;
        height = renderer->renderHeight;
    }

    /// Records `body` between uploads of the HDR target (one grey value per
    /// pixel, left as the scene pass leaves it) and of a depth buffer cleared
    /// to `depth` (left depth-read-only), submits and waits.
    void RunWithInputs(const std::function<float(std::uint32_t, std::uint32_t)>& grey, float depth,
                       const std::function<void(VkCommandBuffer)>& body) {
        rhi::vulkan::VulkanDevice& device = *renderer->device;
        device.WaitIdle();
        const std::vector<std::uint16_t> texels = GreyHalfTexels(width, height, grey);
        auto staging = device.CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly,
                                           texels.size() * sizeof(std::uint16_t), texels.data());
        ASSERT_NE(staging, nullptr);
        rhi::vulkan::VulkanCommandBuffer& commands = BeginFrameCommands();
        const VkCommandBuffer cmd = commands.GetHandle();

        UploadColourImage(cmd, staging->GetHandle(), renderer->vk->hdr.image, {width, height, 1},
                          VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

        const VkImage depthImage = renderer->vk->depth.image;
        FullBarrier(cmd, depthImage, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
        VkRenderingAttachmentInfo depthAttachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        depthAttachment.imageView = renderer->vk->depth.view;
        depthAttachment.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depthAttachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        depthAttachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        depthAttachment.clearValue.depthStencil = {depth, 0};
        VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
        rendering.renderArea = {{0, 0}, {width, height}};
        rendering.layerCount = 1;
        rendering.pDepthAttachment = &depthAttachment;
        vkCmdBeginRendering(cmd, &rendering);
        vkCmdEndRendering(cmd);
        FullBarrier(cmd, depthImage, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);

        body(cmd);
        SubmitAndWait(commands);
    }

    /// Copies a colour image to the host, returning it to `layout` after.
    std::vector<std::uint16_t> Read(VkCommandBuffer cmd, VkImage image, VkImageLayout layout, std::uint32_t channels,
                                    std::unique_ptr<rhi::vulkan::VulkanBuffer>& buffer) {
        const std::size_t count = static_cast<std::size_t>(width) * height * channels;
        buffer = renderer->device->CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly,
                                                count * sizeof(std::uint16_t), nullptr);
        FullBarrier(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {width, height, 1};
        vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->GetHandle(), 1, &region);
        FullBarrier(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout);
        return std::vector<std::uint16_t>(count);
    }

    /// One resolve over the given inputs, as EndFrame runs it (TAA index
    /// flipped after); returns the red channel of the image it wrote.
    std::vector<float> Resolve(const std::function<float(std::uint32_t, std::uint32_t)>& grey,
                               const glm::mat4& previous, const glm::mat4& current) {
        const std::uint32_t i = renderer->taa->Images().Index();
        std::unique_ptr<rhi::vulkan::VulkanBuffer> buffer;
        std::vector<std::uint16_t> raw;
        renderer->taa->SetPreviousViewProj(previous);
        renderer->currentViewProj = current;
        RunWithInputs(grey, 0.5f, [&](VkCommandBuffer) {
            renderer->ResolveTAA();
            raw = Read(renderer->FrameCommandBuffer()->GetHandle(), renderer->taa->Images().Image(i).image,
                       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 4, buffer);
        });
        EXPECT_TRUE(renderer->taa->ResolvedThisFrame());
        renderer->taa->SetResolvedThisFrame(false);
        renderer->taa->Images().SetIndex(1u - i);
        EXPECT_TRUE(buffer->ReadbackData(raw.data(), raw.size() * sizeof(std::uint16_t), 0));
        std::vector<float> red;
        for (std::size_t t = 0; t < raw.size(); t += 4) {
            red.push_back(glm::unpackHalf1x16(raw[t]));
        }
        return red;
    }

    /// One whole frame whose HDR target is cleared, left to right, to the
    /// given grey levels in equal vertical bands (no scene drawn).
    void BandedFrame(const std::vector<float>& bands, bool capture) {
        renderer->BeginFrame();
        ASSERT_TRUE(renderer->IsFrameBegun());
        const VkCommandBuffer cmd = renderer->FrameCommandBuffer()->GetHandle();
        const std::uint32_t bandWidth = width / static_cast<std::uint32_t>(bands.size());
        for (std::size_t b = 0; b < bands.size(); ++b) {
            VkClearAttachment clear{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
            clear.clearValue.color = {{bands[b], bands[b], bands[b], 1.0f}};
            const VkClearRect rect{{{static_cast<std::int32_t>(b * bandWidth), 0}, {bandWidth, height}}, 0, 1};
            vkCmdClearAttachments(cmd, 1, &clear, 1, &rect);
        }
        if (capture) {
            renderer->RequestSwapchainCapture();
        }
        renderer->EndFrame();
    }

    /// Red channel of the middle row of the last captured frame.
    std::vector<int> CapturedRow() {
        const std::string path = (m_dir.Path() / "frame.png").string();
        EXPECT_TRUE(renderer->CaptureSwapchainToPNG(path));
        int w = 0, h = 0, channels = 0;
        std::uint8_t* pixels = rhi::DecodeImageRGBA(path, &w, &h, &channels);
        std::vector<int> row;
        if (pixels != nullptr) {
            for (int x = 0; x < w; ++x) {
                row.push_back(pixels[(static_cast<std::size_t>(h / 2) * w + x) * 4]);
            }
            std::free(pixels);
        }
        return row;
    }

    std::uint32_t width = 0;
    std::uint32_t height = 0;

private:
    TempDir m_dir;
};

// A first resolve after a reset writes the current frame unblended; the
// second then blends it in as history according to the camera and the
// neighbourhood of the new frame.
TEST_F(RendererTaaTest, ResolveBlendsClampsAndFallsBackAsTheRulesSay) {
    const float inf = std::numeric_limits<float>::infinity();
    glm::mat4 nonFinite(1.0f);  // x of every previous position comes out as inf - inf
    nonFinite[0][0] = inf;
    nonFinite[3][0] = -inf;
    const auto still = [](std::uint32_t x, std::uint32_t y) { return Checker(x, y); };
    const auto bright = [](std::uint32_t, std::uint32_t) { return kBright; };
    // The clamped history of a bright frame is the brightest neighbour.
    const auto clampedBlend = [](std::uint32_t x, std::uint32_t y) -> std::optional<float> {
        return 0.9f * kLight + 0.1f * Checker(x, y);
    };
    const auto current = [](std::uint32_t x, std::uint32_t y) -> std::optional<float> { return Checker(x, y); };
    struct Case {
        const char* name;
        std::function<float(std::uint32_t, std::uint32_t)> history;
        glm::mat4 previous;
        float sharpen;
        std::function<std::optional<float>(std::uint32_t, std::uint32_t)> expected;
    };
    const Case cases[] = {
        {"still camera, equal frames", still, glm::mat4(1.0f), 0.0f, current},
        {"history far outside the neighbourhood", bright, glm::mat4(1.0f), 0.0f, clampedBlend},
        {"camera cut off the screen", bright, glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, 0.0f, 0.0f)), 0.0f,
         current},
        {"behind the previous camera", bright, glm::mat4(-1.0f), 0.0f, current},
        {"non-finite previous coordinate", bright, nonFinite, 0.0f, current},
        // The new frame's tenth is sharpened from its four neighbours and
        // floored at 0; the history is not sharpened again, which would
        // compound from frame to frame.
        {"new frame sharpened from its four neighbours, floored at 0", still, glm::mat4(1.0f), 1.0f,
         [this](std::uint32_t x, std::uint32_t y) -> std::optional<float> {
             if (x == 0 || y == 0 || x + 1 == width || y + 1 == height) {
                 return std::nullopt;  // the clamped border reads itself as a neighbour
             }
             const float sharpened = Checker(x, y) == kLight ? 2.0f * kLight - kDark : 0.0f;
             return 0.9f * Checker(x, y) + 0.1f * sharpened;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->ResetTemporalHistory();
        renderer->settings.taaSharpen = c.sharpen;
        const std::vector<float> first = Resolve(c.history, glm::mat4(1.0f), glm::mat4(1.0f));
        EXPECT_TRUE(renderer->settings.taaHistoryValid);
        const std::vector<float> second = Resolve(still, c.previous, glm::mat4(1.0f));
        EXPECT_EQ(renderer->taa->PreviousViewProj(), glm::mat4(1.0f));
        ASSERT_EQ(second.size(), static_cast<std::size_t>(width) * height);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::size_t t = static_cast<std::size_t>(y) * width + x;
                ASSERT_EQ(first[t], c.history(x, y)) << x << "," << y;
                if (const std::optional<float> expected = c.expected(x, y)) {
                    ASSERT_NEAR(second[t], *expected, 2e-3f) << x << "," << y;
                }
            }
        }
    }
}

// Zero for a still camera and for the sky; the analytic screen shift for a
// camera moved sideways in front of a surface at a known depth.
TEST_F(RendererTaaTest, MotionVectorsFollowTheCameraAtTheDepth) {
    const float nearPlane = 1.0f;
    const float farPlane = 100.0f;
    const float viewDepth = 4.0f;
    const float step = 0.5f;  // camera move along +x, metres
    const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(60.0f), 1.0f, nearPlane, farPlane);
    const glm::mat4 view = glm::lookAtLH(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 moved =
        glm::lookAtLH(glm::vec3(step, 0.0f, 0.0f), glm::vec3(step, 0.0f, 1.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    // Depth-buffer value of a point at viewDepth under this projection.
    const float depth = farPlane / (farPlane - nearPlane) - farPlane * nearPlane / ((farPlane - nearPlane) * viewDepth);
    // The point moves left on screen by P00 x step / z in NDC, half that in uv;
    // the motion is current minus previous position.
    const float shift = projection[0][0] * step / viewDepth * 0.5f;
    struct Case {
        const char* name;
        float depth;
        glm::mat4 current;
        glm::mat4 previous;
        glm::vec2 expected;
    };
    const Case cases[] = {
        {"still camera", depth, projection * view, projection * view, {0.0f, 0.0f}},
        // What is now straight ahead was to the right of the previous camera.
        {"camera moved right", depth, projection * moved, projection * view, {-shift, 0.0f}},
        {"sky under a moving camera", 1.0f, projection * moved, projection * view, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->currentViewProj = c.current;
        renderer->motionVectors->SetPreviousViewProj(c.previous);
        std::unique_ptr<rhi::vulkan::VulkanBuffer> buffer;
        std::vector<std::uint16_t> raw;
        RunWithInputs(Checker, c.depth, [&](VkCommandBuffer cmd) {
            renderer->RenderMotionVectorPass();
            raw =
                Read(cmd, renderer->motionVectors->Target().image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 2, buffer);
        });
        ASSERT_TRUE(buffer->ReadbackData(raw.data(), raw.size() * sizeof(std::uint16_t), 0));
        for (std::size_t t = 0; t < raw.size(); t += 2) {
            ASSERT_NEAR(glm::unpackHalf1x16(raw[t]), c.expected.x, 1e-3f) << t / 2;
            ASSERT_NEAR(glm::unpackHalf1x16(raw[t + 1]), c.expected.y, 1e-3f) << t / 2;
        }
    }
}

// History validity after each event, and the two indices that no resize
// resets; the TAA index flips only after a frame whose resolve ran.
TEST_F(RendererTaaTest, HistoryValidityAndIndicesFollowTheirEvents) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    EXPECT_FALSE(renderer->settings.taaHistoryValid) << "valid right after creation";
    const std::vector<float> grey = {0.5f};
    struct Case {
        const char* name;
        std::function<void()> event;
        bool valid;
    };
    const Case cases[] = {
        {"a frame", [] {}, true},
        {"r.taa without an argument", [&] { (void)console.Execute("r.taa"); }, true},
        {"r.taa 1 while on", [&] { (void)console.Execute("r.taa 1"); }, false},
        {"r.taa 0", [&] { (void)console.Execute("r.taa 0"); }, false},
        {"a resize", [&] { renderer->Resize(width, height); }, false},
        {"ResetTemporalHistory", [&] { renderer->ResetTemporalHistory(); }, false},
        {"DestroyTAATargets",
         [&] {
             renderer->device->WaitIdle();  // as resize and shutdown do first
             renderer->DestroyTAATargets();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->settings.taa = true;
        if (!renderer->taa->Pipeline()) {
            ASSERT_TRUE(renderer->CreateTAATargets());
            renderer->WriteEnvironmentBindings();  // as start-up and resize do next
        }
        BandedFrame(grey, false);
        ASSERT_TRUE(renderer->settings.taaHistoryValid);
        renderer->taa->SetJitterIndex(7);
        const std::uint32_t taaIndex = renderer->taa->Images().Index();
        c.event();
        EXPECT_EQ(renderer->settings.taaHistoryValid, c.valid);
        EXPECT_EQ(renderer->taa->Images().Index(), taaIndex);
        EXPECT_EQ(renderer->taa->JitterIndex(), std::string(c.name) == "ResetTemporalHistory" ? 0u : 7u);
    }

    renderer->settings.taa = true;
    ASSERT_TRUE(renderer->CreateTAATargets());
    renderer->WriteEnvironmentBindings();
    struct Flip {
        bool taaOn;
        bool flips;
    };
    for (const Flip f : {Flip{true, true}, Flip{true, true}, Flip{false, false}, Flip{true, true}}) {
        renderer->settings.taa = f.taaOn;
        const std::uint32_t before = renderer->taa->Images().Index();
        BandedFrame(grey, false);
        EXPECT_EQ(renderer->taa->Images().Index(), f.flips ? 1u - before : before) << "r.taa " << f.taaOn;
    }
}

// The composite shows the image the resolve wrote this frame: not the HDR
// target (a resolved edge keeps some of its bright history) and not the
// other TAA image (last frame's, bright everywhere).
TEST_F(RendererTaaTest, CompositeShowsTheImageTheResolveWrote) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    (void)console.Execute("r.fxaa 0");
    (void)console.Execute("r.taa.sharp 0");
    // The bands carry no depth, which the fog would take for sky and lift.
    (void)console.Execute("r.fog 0");
    (void)console.Execute("r.taa 1");
    BandedFrame({1.0f, 1.0f}, false);
    BandedFrame({1.0f, 0.0f}, true);
    const std::vector<int> taa = CapturedRow();

    (void)console.Execute("r.taa 0");
    BandedFrame({1.0f, 0.0f}, true);
    const std::vector<int> hdr = CapturedRow();

    ASSERT_EQ(taa.size(), static_cast<std::size_t>(width));
    ASSERT_EQ(hdr.size(), taa.size());
    const std::size_t edge = width / 2;  // first dark column, beside a bright one
    EXPECT_GT(taa[edge], hdr[edge] + 100) << "the edge kept 0.9 of its bright history";
    EXPECT_LT(taa[width - 1], 40) << "far from the edge the dark frame shows";
    EXPECT_LT(hdr[width - 1], 40);
    EXPECT_GT(taa[0], 150);
    (void)console.Execute("r.fog 1");
}

}  // namespace
}  // namespace kavo::test
