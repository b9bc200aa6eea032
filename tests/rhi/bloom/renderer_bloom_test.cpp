// Bloom on lavapipe with the validation layer and its synchronization checks
// on: known HDR contents go in, the HDR target comes back out and is compared
// with what the pyramid's weights give (the downsample's and the tent's
// weights each sum to one).

#include <gtest/gtest.h>

#include <glm/gtc/packing.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/bloom/bloom_pyramid.h"
#include "engine/rhi/private/bloom/bloom_sub_passes.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/temporal/temporal_upscaler.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/frame/post_pass_fixture.h"
#include "tests/rhi/hdr_readback.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {
namespace {

using Grey = std::function<float(std::uint32_t, std::uint32_t)>;

class RendererBloomTest : public PostPassTest {
protected:
    void SetUp() override {
        windowWidth = 12;  // a quarter is 3x3
        windowHeight = 12;
        // The tests start the renderer alike; the one that scales the
        // targets down scales them back at its end.
        shareRendererInSuite = true;
        PostPassTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NE(renderer->bloom->Pipeline(), nullptr);
        ASSERT_NE(renderer->bloom->AdditivePipeline(), nullptr);
    }

    /// Uploads one grey value per pixel (alpha 1) into the HDR target, leaves
    /// it as the scene pass does (a colour attachment), records the bloom as
    /// EndFrame would, then returns the target's RGBA texels.
    std::vector<float> Bloom(const Grey& grey) {
        rhi::vulkan::VulkanDevice& device = *renderer->device;
        device.WaitIdle();
        const std::uint32_t width = renderer->renderWidth;
        const std::uint32_t height = renderer->renderHeight;
        const std::vector<std::uint16_t> texels = GreyHalfTexels(width, height, grey);
        auto staging = device.CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly,
                                           texels.size() * sizeof(std::uint16_t), texels.data());
        EXPECT_NE(staging, nullptr);
        rhi::vulkan::VulkanCommandBuffer& commands = BeginFrameCommands();
        UploadColourImage(commands.GetHandle(), staging->GetHandle(), renderer->vk->hdr.image, {width, height, 1},
                          VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        if (renderer->BloomActive()) {
            renderer->RenderBloom();
        }
        SubmitAndWait(commands);
        return ReadHdrRegion(*renderer, 0, 0, width, height);
    }
};

float Checker(std::uint32_t x, std::uint32_t y) {
    return ((x + y) & 1u) != 0 ? 6.0f : 0.25f;
}

/// The halves of the HDR target before and after, compared bit for bit.
void ExpectUnchanged(const std::vector<float>& after, const Grey& grey, std::uint32_t width) {
    ASSERT_FALSE(after.empty());
    for (std::size_t t = 0; t < after.size() / 4; ++t) {
        const float v = glm::unpackHalf1x16(glm::packHalf1x16(grey(t % width, t / width)));
        for (std::size_t c = 0; c < 3; ++c) {
            ASSERT_EQ(after[t * 4 + c], v) << "texel " << t << " channel " << c;
        }
        ASSERT_EQ(after[t * 4 + 3], 1.0f) << "texel " << t << " alpha";
    }
}

// Where nothing passes the threshold, or bloom is off, the HDR image comes
// out bit for bit; a uniform image of v above the threshold t gains
// 2 x intensity x (v - t) everywhere (mip 0 holds v - t, mip 1 adds the same
// again), alpha untouched.
TEST_F(RendererBloomTest, AddsTwiceTheIntensityTimesTheExcessOrNothing) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const std::uint32_t width = renderer->renderWidth;
    struct Case {
        const char* name;
        std::vector<const char*> commands;
        Grey grey;
        float expected;  // < 0: unchanged
    };
    const auto uniform = [](float v) { return [v](std::uint32_t, std::uint32_t) { return v; }; };
    const Case cases[] = {
        {"bloom off", {"r.bloom 0", "r.bloom.threshold 0", "r.bloom.intensity 1"}, Checker, -1.0f},
        {"threshold above every value", {"r.bloom 1", "r.bloom.threshold 6.5", "r.bloom.intensity 5"}, Checker, -1.0f},
        {"threshold equal to the brightest", {"r.bloom.threshold 6", "r.bloom.intensity 5"}, Checker, -1.0f},
        {"uniform 3 over 1 at 0.6", {"r.bloom.threshold 1", "r.bloom.intensity 0.6"}, uniform(3.0f),
         3.0f + 2.0f * 0.6f * 2.0f},
        {"uniform 3 over 1 at 0.6, radius 0", {"r.bloom.radius 0"}, uniform(3.0f), 3.0f + 2.0f * 0.6f * 2.0f},
        {"uniform 3 over 1 at 0.6, radius 50", {"r.bloom.radius 50"}, uniform(3.0f), 3.0f + 2.0f * 0.6f * 2.0f},
        {"uniform 0.75 over 0.5 at 2", {"r.bloom.threshold 0.5", "r.bloom.intensity 2"}, uniform(0.75f),
         0.75f + 2.0f * 2.0f * 0.25f},
        {"uniform 100 over 0 at 0.25", {"r.bloom.threshold 0", "r.bloom.intensity 0.25"}, uniform(100.0f), 150.0f},
        {"intensity 0", {"r.bloom.intensity 0"}, uniform(100.0f), 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* line : c.commands) {
            (void)console.Execute(line);
        }
        const std::vector<float> out = Bloom(c.grey);
        if (c.expected < 0.0f) {
            ExpectUnchanged(out, c.grey, width);
            continue;
        }
        ASSERT_FALSE(out.empty());
        // One step of half precision at the result (the levels are half too).
        const float tolerance = std::ldexp(c.expected, -9);
        for (std::size_t t = 0; t < out.size() / 4; ++t) {
            for (std::size_t ch = 0; ch < 3; ++ch) {
                ASSERT_NEAR(out[t * 4 + ch], c.expected, tolerance) << "texel " << t;
            }
            ASSERT_EQ(out[t * 4 + 3], 1.0f) << "texel " << t;
        }
    }
}

// A 3x3 render size gives levels of 2x2 and 1x1, and the uniform rule
// holds there too (the edges clamp).
TEST_F(RendererBloomTest, ThreeByThreeRenderGivesTwoByTwoAndOneByOne) {
    LogCapture log;
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    EXPECT_EQ(console.Execute("r.renderScale 0.25"), "r.renderScale = 0.250000");
    ASSERT_EQ(renderer->renderWidth, 3u);
    ASSERT_EQ(renderer->renderHeight, 3u);
    EXPECT_TRUE(log.Has("Bloom pyramid online (2x2 \xE2\x86\x92 1x1, 2-mip)"));
    EXPECT_EQ(renderer->bloom->LevelExtents()[0].width, 2u);
    EXPECT_EQ(renderer->bloom->LevelExtents()[0].height, 2u);
    EXPECT_EQ(renderer->bloom->LevelExtents()[1].width, 1u);
    EXPECT_EQ(renderer->bloom->LevelExtents()[1].height, 1u);
    (void)console.Execute("r.bloom.threshold 1");
    (void)console.Execute("r.bloom.intensity 1");
    const std::vector<float> out = Bloom([](std::uint32_t, std::uint32_t) { return 2.0f; });
    ASSERT_EQ(out.size(), 9u * 4u);
    for (std::size_t t = 0; t < 9; ++t) {
        EXPECT_NEAR(out[t * 4], 4.0f, std::ldexp(4.0f, -9)) << t;
    }
    // Back to the full render size for the next test that takes the renderer over.
    (void)console.Execute("r.renderScale 1");
}

class RendererPostFxStartTest : public WindowedRendererTest {};

// Without its shader an effect logs why and stays off; the frame runs on
// without it (the composite then shows the TAA image at a reduced scale).
TEST_F(RendererPostFxStartTest, MissingShaderLeavesTheEffectOff) {
    const struct {
        const char* shader;
        const char* line;
    } cases[] = {
        {"bloom.frag", "Bloom shaders missing \xE2\x80\x94 pyramid bloom disabled"},
        {"upscale.frag", "Upscale pipeline create failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shader);
        LogCapture log;
        renderer = std::make_unique<rhi::Renderer>();
        renderer->shaderOverrides.applied[c.shader] = {};  // the lookup finds no code
        ASSERT_TRUE(InitializeRenderer());
        EXPECT_TRUE(log.Has(c.line));
        core::ConsoleSystem& console = core::ConsoleSystem::Get();
        EXPECT_EQ(console.Execute("r.renderScale 0.5"), "r.renderScale = 0.500000");
        EXPECT_TRUE(log.Has(c.line)) << "again after the resize";
        const bool bloomMissing = std::string(c.shader) == "bloom.frag";
        EXPECT_EQ(renderer->bloom->Pipeline() == nullptr, bloomMissing);
        EXPECT_EQ(renderer->upscaler->Pipeline() == nullptr, !bloomMissing);
        EXPECT_EQ(renderer->BloomActive(), !bloomMissing);
        EXPECT_EQ(renderer->UpscaleActive(), bloomMissing);
        for (int frame = 0; frame < 2; ++frame) {
            renderer->BeginFrame();
            ASSERT_TRUE(renderer->IsFrameBegun());
            renderer->EndFrame();
            EXPECT_EQ(renderer->upscaler->RanThisFrame(), bloomMissing);
            EXPECT_TRUE(renderer->taa->ResolvedThisFrame());
        }
        renderer->device->WaitIdle();
        ExpectDeviceValidationClean(*renderer->device);
        renderer.reset();
    }
}

// The four draws of the chain: sources, destinations, blend, the sampled
// image's texel size, mode and intensity.
TEST(BloomSubPasses, FollowTheChainTable) {
    const rhi::FrameExtent render{7, 5};
    const rhi::BloomMipExtents mips = rhi::ComputeBloomMipExtents(render);
    const auto passes = rhi::MakeBloomSubPasses(render, mips, 1.5f, 0.6f);
    using rhi::BloomImage;
    const struct {
        const char* name;
        BloomImage source, destination;
        bool additive;
        float invW, invH;
        std::int32_t mode;
        float intensity;
    } expected[] = {
        {"bloom.A", BloomImage::Hdr, BloomImage::Mip0, false, 1.0f / 7, 1.0f / 5, 0, 0.6f},
        {"bloom.B", BloomImage::Mip0, BloomImage::Mip1, false, 1.0f / 4, 1.0f / 3, 1, 0.6f},
        {"bloom.C", BloomImage::Mip1, BloomImage::Mip0, true, 1.0f / 2, 1.0f / 2, 2, 1.0f},
        {"bloom.D", BloomImage::Mip0, BloomImage::Hdr, true, 1.0f / 4, 1.0f / 3, 2, 0.6f},
    };
    for (std::size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(std::string(passes[i].name), expected[i].name);
        EXPECT_EQ(passes[i].source, expected[i].source);
        EXPECT_EQ(passes[i].destination, expected[i].destination);
        EXPECT_EQ(passes[i].additive, expected[i].additive);
        EXPECT_EQ(passes[i].push.invSourceSize.x, expected[i].invW);
        EXPECT_EQ(passes[i].push.invSourceSize.y, expected[i].invH);
        EXPECT_EQ(passes[i].push.mode, expected[i].mode);
        EXPECT_EQ(passes[i].push.intensity, expected[i].intensity);
        EXPECT_EQ(passes[i].push.threshold, 1.5f);
        EXPECT_EQ(passes[i].push.pad0 | passes[i].push.pad1 | passes[i].push.pad2, 0);
    }
    EXPECT_EQ(offsetof(rhi::BloomPushData, threshold), 8u);
    EXPECT_EQ(offsetof(rhi::BloomPushData, intensity), 12u);
    EXPECT_EQ(offsetof(rhi::BloomPushData, mode), 16u);
}

}  // namespace
}  // namespace kavo::test
