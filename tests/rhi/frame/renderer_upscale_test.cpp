// The temporal upscaler on lavapipe with the validation layer and its
// synchronization checks on: a known render-size HDR image, motion vectors
// and history go in, the display-size output comes back and is compared with
// a CPU model of the rules (the edge-adaptive reconstruction, reprojection,
// the YCoCg neighbourhood clamp and the 0.9 history blend).

#include <gtest/gtest.h>

#include <glm/gtc/packing.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/temporal/motion_vector_pass.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/temporal/temporal_upscaler.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/frame/post_pass_fixture.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {
namespace {

/// A grey image, row by row.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> v;
    [[nodiscard]] float At(int x, int y) const {  // clamp to edge
        x = std::clamp(x, 0, static_cast<int>(width) - 1);
        y = std::clamp(y, 0, static_cast<int>(height) - 1);
        return v[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
    }
    [[nodiscard]] float Bilinear(glm::vec2 uv) const {
        const glm::vec2 p = uv * glm::vec2(width, height) - 0.5f;
        const glm::vec2 c = glm::floor(p);
        const glm::vec2 f = p - c;
        const int x = static_cast<int>(c.x);
        const int y = static_cast<int>(c.y);
        const float top = At(x, y) + (At(x + 1, y) - At(x, y)) * f.x;
        const float bottom = At(x, y + 1) + (At(x + 1, y + 1) - At(x, y + 1)) * f.x;
        return top + (bottom - top) * f.y;
    }
};

Image MakeImage(std::uint32_t width, std::uint32_t height, const std::function<float(std::uint32_t, std::uint32_t)>& f) {
    Image image{width, height, {}};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            image.v.push_back(glm::unpackHalf1x16(glm::packHalf1x16(f(x, y))));
        }
    }
    return image;
}

/// The edge-adaptive reconstruction of a grey image: its four taps sit on
/// texel centres, so they are the texels themselves.
float Reconstruct(const Image& low, glm::vec2 uv) {
    const glm::vec2 p = uv * glm::vec2(low.width, low.height) - 0.5f;
    const glm::vec2 c = glm::floor(p);
    const glm::vec2 f = p - c;
    const int x = static_cast<int>(c.x);
    const int y = static_cast<int>(c.y);
    const float a = low.At(x, y), b = low.At(x + 1, y), cc = low.At(x, y + 1), d = low.At(x + 1, y + 1);
    const float bilinear = (a + (b - a) * f.x) + ((cc + (d - cc) * f.x) - (a + (b - a) * f.x)) * f.y;
    // Grey: every luma is the value itself (the weights sum to one).
    const float card = std::fabs(a - b) + std::fabs(cc - d);
    const float diag = std::fabs(a - d) + std::fabs(b - cc);
    const float edge = std::clamp((card - 0.5f * diag) / std::max(card + 0.0001f, 0.0001f), 0.0f, 1.0f);
    const float nearest = f.x < 0.5f ? (f.y < 0.5f ? a : cc) : (f.y < 0.5f ? b : d);
    return bilinear + (nearest - bilinear) * 0.35f * edge;
}

/// One output pixel of the pass for grey inputs (YCoCg of grey is (v, 0, 0)),
/// the scene drawn with `jitter` (texture coordinates): the render-size
/// sample nearest the pixel, at its jittered place, blended into the clamped
/// history by a weight that falls with its distance; without history the
/// reconstruction at the pixel's unjittered place.
float Model(const Image& low, glm::vec2 motion, glm::vec2 jitter, const Image& history, bool reset, glm::vec2 uv) {
    const glm::vec2 prev = uv - motion;
    const bool finite = std::isfinite(prev.x) && std::isfinite(prev.y);
    const bool inside = prev.x >= 0.0f && prev.x <= 1.0f && prev.y >= 0.0f && prev.y <= 1.0f;
    if (reset || !finite || !inside) {
        return Reconstruct(low, uv + jitter);
    }
    const glm::vec2 lowSize(low.width, low.height);
    const glm::vec2 texel = glm::clamp(glm::floor((uv + jitter) * lowSize), glm::vec2(0.0f), lowSize - 1.0f);
    const int tx = static_cast<int>(texel.x);
    const int ty = static_cast<int>(texel.y);
    const float current = low.At(tx, ty);
    const glm::vec2 offset = ((texel + 0.5f) / lowSize - jitter - uv) * glm::vec2(history.width, history.height);
    const float weight = std::exp(-2.0f * glm::dot(offset, offset));
    float lo = 1e10f, hi = -1e10f;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            const float s = low.At(tx + x, ty + y);
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
    }
    const float h = std::clamp(history.Bilinear(prev), lo, hi);
    return h + (current - h) * weight * 0.25f;
}

class RendererUpscaleTest : public PostPassTest {
protected:
    void SetUp() override {
        windowWidth = 16;
        windowHeight = 16;
        // The tests start the renderer alike; the scale below rebuilds the
        // targets (and restarts the upscaler's index) whatever the last test
        // left, since a taken-over renderer's settings are a fresh start's.
        shareRendererInSuite = true;
        PostPassTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NE(renderer->upscaler->Pipeline(), nullptr);
        core::ConsoleSystem& console = core::ConsoleSystem::Get();
        ASSERT_EQ(console.Execute("r.renderScale 0.5"), "r.renderScale = 0.500000");
        ASSERT_EQ(renderer->renderWidth, 8u);
        ASSERT_EQ(renderer->displayWidth, 16u);
    }

    static void ColourBarrier(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to) {
        FullBarrier(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, from, to);
    }

    /// Uploads the HDR target (left a colour attachment, as when TAA did
    /// not run) and the motion vectors (left sampled, as their pass leaves
    /// them), runs the pass as EndFrame does (index flipped after) and
    /// returns the red channel of the image it wrote.
    Image Pass(const Image& low, glm::vec2 motionValue, glm::vec2 jitterNdc = glm::vec2(0.0f)) {
        rhi::vulkan::VulkanDevice& device = *renderer->device;
        device.WaitIdle();
        const std::uint32_t w = renderer->renderWidth;
        const std::uint32_t h = renderer->renderHeight;
        std::vector<std::uint16_t> hdr;
        for (const float v : low.v) {
            const std::uint16_t half = glm::packHalf1x16(v);
            hdr.insert(hdr.end(), {half, half, half, glm::packHalf1x16(1.0f)});
        }
        auto hdrStaging = device.CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly,
                                              hdr.size() * sizeof(std::uint16_t), hdr.data());
        const std::uint32_t i = renderer->upscaler->Images().Index();
        const std::size_t outCount = static_cast<std::size_t>(renderer->displayWidth) * renderer->displayHeight * 4;
        auto readback = device.CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly,
                                            outCount * sizeof(std::uint16_t), nullptr);
        rhi::vulkan::VulkanCommandBuffer& commands = BeginFrameCommands();
        const VkCommandBuffer cmd = commands.GetHandle();
        UploadColourImage(cmd, hdrStaging->GetHandle(), renderer->vk->hdr.image, {w, h, 1},
                          VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        // The motion target is an attachment only: it is filled by a clear.
        const VkImage motion = renderer->motionVectors->Target().image;
        ColourBarrier(cmd, motion, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        color.imageView = renderer->motionVectors->Target().view;
        color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        color.clearValue.color = {{motionValue.x, motionValue.y, 0.0f, 0.0f}};
        VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
        rendering.renderArea = {{0, 0}, {w, h}};
        rendering.layerCount = 1;
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachments = &color;
        vkCmdBeginRendering(cmd, &rendering);
        vkCmdEndRendering(cmd);
        ColourBarrier(cmd, motion, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        renderer->taa->SetResolvedThisFrame(false);
        renderer->upscaler->SetRanThisFrame(false);
        renderer->taaJitter = jitterNdc;
        renderer->RunUpscalePass();
        const VkImage out = renderer->upscaler->Images().Image(i).image;
        ColourBarrier(cmd, out, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {renderer->displayWidth, renderer->displayHeight, 1};
        vkCmdCopyImageToBuffer(cmd, out, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback->GetHandle(), 1, &region);
        ColourBarrier(cmd, out, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        SubmitAndWait(commands);
        EXPECT_TRUE(renderer->upscaler->RanThisFrame());
        EXPECT_FALSE(renderer->settings.upscaleHistoryReset);
        (void)w;
        renderer->upscaler->Images().SetIndex(1u - i);

        std::vector<std::uint16_t> raw(outCount);
        EXPECT_TRUE(readback->ReadbackData(raw.data(), raw.size() * sizeof(std::uint16_t), 0));
        Image result{renderer->displayWidth, renderer->displayHeight, {}};
        for (std::size_t t = 0; t < raw.size(); t += 4) {
            result.v.push_back(glm::unpackHalf1x16(raw[t]));
        }
        return result;
    }
};

float Pattern(std::uint32_t x, std::uint32_t y) {
    return 0.25f + 0.125f * static_cast<float>((x * 3 + y * 5) % 5);
}

// Each case runs one pass from a bright uniform history (after a reset) and
// then the pass under test; the second output must match the model.
TEST_F(RendererUpscaleTest, OutputFollowsReconstructionReprojectionAndClamp) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Image pattern = MakeImage(8, 8, Pattern);
    const Image bright = MakeImage(8, 8, [](std::uint32_t, std::uint32_t) { return 10.0f; });
    const Image uniform = MakeImage(8, 8, [](std::uint32_t, std::uint32_t) { return 0.625f; });
    struct Case {
        const char* name;
        Image first;  // rendered after a reset: the history of the second pass
        Image low;
        glm::vec2 motion;
        bool reset;                // requested before the second pass
        glm::vec2 jitterNdc{0.0f};  // the second pass's
    };
    const Case cases[] = {
        {"after a reset: the reconstruction alone", bright, pattern, {0.0f, 0.0f}, true},
        {"a uniform image reconstructs to itself", uniform, uniform, {0.0f, 0.0f}, false},
        {"still camera: bright history clamped, the nearest sample blended by its distance", bright, pattern,
         {0.0f, 0.0f}, false},
        // A quarter of a render-size texel right and an eighth up: the
        // samples move, and with them the texel each pixel takes.
        {"jittered: the samples at their jittered places", bright, pattern, {0.0f, 0.0f}, false, {0.0625f, -0.03125f}},
        {"jittered after a reset: the reconstruction at the unjittered place", bright, pattern, {0.0f, 0.0f}, true,
         {0.0625f, -0.03125f}},
        {"moved: history fetched one eighth to the left", pattern, pattern, {0.125f, 0.0f}, false},
        {"disoccluded: previous position off the screen", bright, pattern, {2.0f, 0.0f}, false},
        {"previous coordinate infinite", bright, pattern, {inf, 0.0f}, false},
        {"previous coordinate not a number", bright, pattern, {0.0f, nan}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->ResetTemporalHistory();
        const Image history = Pass(c.first, {0.0f, 0.0f});
        renderer->settings.upscaleHistoryReset = c.reset;
        const Image out = Pass(c.low, c.motion, c.jitterNdc);
        ASSERT_EQ(out.v.size(), 256u);
        for (std::uint32_t y = 0; y < 16; ++y) {
            for (std::uint32_t x = 0; x < 16; ++x) {
                const glm::vec2 uv((x + 0.5f) / 16.0f, (y + 0.5f) / 16.0f);
                const float expected = Model(c.low, c.motion, 0.5f * c.jitterNdc, history, c.reset, uv);
                const float tolerance = std::max(2e-3f, std::fabs(expected) * 2e-3f);
                ASSERT_NEAR(out.v[y * 16 + x], expected, tolerance) << x << "," << y;
            }
        }
        if (std::string(c.name).find("uniform") != std::string::npos) {
            for (const float v : out.v) {
                ASSERT_EQ(v, 0.625f);
            }
        }
    }
}

// The reset request: set by every event that makes the history meaningless,
// cleared by the next pass; the index starts at 0 on creation and flips after
// each frame whose pass ran.
TEST_F(RendererUpscaleTest, HistoryResetAndIndexFollowTheirEvents) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const struct {
        const char* name;
        std::function<void()> event;
        bool reset;
    } cases[] = {
        {"a frame", [] {}, false},
        {"r.upscale without an argument", [&] { (void)console.Execute("r.upscale"); }, false},
        {"r.upscale 1 while on", [&] { (void)console.Execute("r.upscale 1"); }, false},
        {"r.upscale off and on", [&] { (void)console.Execute("r.upscale 0"); (void)console.Execute("r.upscale 1"); },
         true},
        {"r.renderScale to the same value", [&] { (void)console.Execute("r.renderScale 0.5"); }, false},
        {"r.renderScale changed", [&] { (void)console.Execute("r.renderScale 0.6"); }, true},
        {"ResetTemporalHistory", [&] { renderer->ResetTemporalHistory(); }, true},
        {"a resize", [&] { renderer->Resize(16, 16); }, true},
        {"DestroyUpscaleTargets",
         [&] {
             renderer->device->WaitIdle();
             renderer->DestroyUpscaleTargets();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)console.Execute("r.renderScale 0.5");
        if (!renderer->upscaler->Pipeline()) {
            ASSERT_TRUE(renderer->CreateUpscaleTargets());
            EXPECT_EQ(renderer->upscaler->Images().Index(), 0u);
        }
        renderer->BeginFrame();
        renderer->EndFrame();
        ASSERT_FALSE(renderer->settings.upscaleHistoryReset);
        c.event();
        EXPECT_EQ(renderer->settings.upscaleHistoryReset, c.reset);
    }
    // A resize rebuilds the images and starts again at image 0.
    renderer->upscaler->Images().SetIndex(1);
    renderer->Resize(16, 16);
    EXPECT_EQ(renderer->upscaler->Images().Index(), 0u);
}

// The pass runs only with r.upscale on below a scale of 0.999; the index
// flips after exactly those frames, the reset is cleared only by them, and
// the profiler's zone order puts "Bloom" before "MotionVectors" and
// "Upscale" after "TAA".
TEST_F(RendererUpscaleTest, RunsOnlyBelowScale0999WithUpscaleOn) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const struct {
        const char* scale;
        const char* upscale;
        bool runs;
    } cases[] = {
        {"0.5", "1", true},  {"1", "1", false},   {"0.999", "1", false},
        {"0.998", "1", true}, {"0.5", "0", false}, {"0.25", "1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("r.renderScale ") + c.scale + ", r.upscale " + c.upscale);
        (void)console.Execute(std::string("r.renderScale ") + c.scale);
        (void)console.Execute(std::string("r.upscale ") + c.upscale);
        renderer->settings.upscaleHistoryReset = true;
        const std::uint32_t before = renderer->upscaler->Images().Index();
        renderer->BeginFrame();
        ASSERT_TRUE(renderer->IsFrameBegun());
        renderer->EndFrame();
        EXPECT_EQ(renderer->upscaler->RanThisFrame(), c.runs);
        EXPECT_EQ(renderer->upscaler->Images().Index(), c.runs ? 1u - before : before);
        EXPECT_EQ(renderer->settings.upscaleHistoryReset, !c.runs);
    }

    // The frame's zones in recording order, read back a few frames later.
    (void)console.Execute("r.renderScale 0.5");
    (void)console.Execute("r.upscale 1");
    for (int frame = 0; frame < 4; ++frame) {
        renderer->BeginFrame();
        renderer->EndFrame();
    }
    if (renderer->profiler->TimestampsUsable()) {
        const std::string table = renderer->FormatGPUProfile();
        const std::size_t bloom = table.find("Bloom");
        const std::size_t motion = table.find("MotionVectors");
        const std::size_t taa = table.find("TAA");
        const std::size_t upscale = table.find("Upscale");
        ASSERT_NE(bloom, std::string::npos) << table;
        ASSERT_NE(upscale, std::string::npos) << table;
        EXPECT_LT(bloom, motion) << table;
        EXPECT_LT(motion, taa) << table;
        EXPECT_LT(taa, upscale) << table;
    }
}

}  // namespace
}  // namespace kavo::test
