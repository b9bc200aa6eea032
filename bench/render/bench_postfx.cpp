// CPU cost of recording the post-processing passes that run between the
// scene and the composite, at 1280 x 720:
// - BM_PostFxPasses: the four bloom draws, the motion-vector pass, the TAA
//   resolve and the upscaler as the renderer records them (render graphs,
//   barriers, binds, push constants, draws), reporting `ratio` = its CPU
//   time per recording / the reference's;
// - BM_PostFxPassesReference: the same barriers, rendering scopes, binds,
//   push constants and draws recorded with direct Vulkan calls.
// Later post-processing passes add themselves to both sides.
//
// GPU time of the composite, from the GPU profiler's "Composite" zone over
// whole frames (an empty world: the default ground plane below, sky above):
// - BM_CompositeEffectsOff: every screen-space effect, inset and view off,
//   against the same pass with a reference pipeline built from the same
//   shader with those steps compiled out (`ratio`, goal at most 1.1);
// - BM_CompositeEffect/<n>: one effect on (`gpu_ms`, and `extra_ms` over
//   the pass with every effect off measured in the same run).

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "bench/rigs/fullscreen_pass_recording.h"
#include "bench/rigs/thread_cpu_time.h"
#include "bench/rigs/windowed_renderer_rig.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/bloom/bloom_pyramid.h"
#include "engine/rhi/private/bloom/bloom_sub_passes.h"
#include "engine/rhi/private/composite/composite_pass.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/frame/fullscreen_pass.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/temporal/motion_vector_pass.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/temporal/temporal_pass_constants.h"
#include "engine/rhi/private/temporal/temporal_upscaler.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/pipelines/pipeline_desc.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/renderer.h"

namespace {

using kavo::bench::AllCompositeEffectsOff;
using kavo::bench::FullScreenDraw;
using kavo::bench::ImageBarrier;
using kavo::rhi::Renderer;

constexpr unsigned kWidth = 1280;
constexpr unsigned kHeight = 720;

using kavo::bench::CpuSecondsPerRun;
using kavo::bench::PerRun;
using kavo::bench::ThreadCpuSeconds;

// The command buffer is the benchmarks' own, swapped in for the frame's while
// they record; it goes before the renderer that made it.
struct PostFxRig : kavo::bench::WindowedRendererRig {
    std::unique_ptr<kavo::rhi::vulkan::VulkanCommandBuffer> commands;

    ~PostFxRig() { commands.reset(); }
};

PostFxRig* ReadyRig(benchmark::State& state) {
    return kavo::bench::SharedRig<PostFxRig>(
        state, "the bloom, TAA, motion-vector and upscale pipelines", [](PostFxRig& rig) {
            if (!rig.Start("bench postfx", kWidth, kHeight)) {
                return false;
            }
            const Renderer& r = *rig.renderer;
            rig.commands = r.device->CreateCommandBuffer();
            return rig.commands != nullptr && r.taa->Pipeline() != nullptr && r.motionVectors->Pipeline() != nullptr &&
                   r.bloom->Pipeline() != nullptr && r.bloom->AdditivePipeline() != nullptr &&
                   r.upscaler->Pipeline() != nullptr;
        });
}

double g_reference = 0.0;

// The motion-vector pass and the resolve as hand-written Vulkan: the barriers
// the render graphs place, then each pass's scope and draw.
void BM_PostFxPassesReference(benchmark::State& state) {
    PostFxRig* rig = ReadyRig(state);
    if (rig == nullptr) {
        return;
    }
    Renderer& r = *rig->renderer;
    r.device->WaitIdle();
    const auto& motion = static_cast<const kavo::rhi::vulkan::VulkanPipelineBase&>(*r.motionVectors->Pipeline());
    const auto& taa = static_cast<const kavo::rhi::vulkan::VulkanPipelineBase&>(*r.taa->Pipeline());
    kavo::rhi::RendererVulkanObjects& vk = *r.vk;
    constexpr VkPipelineStageFlags kFragment = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    constexpr VkPipelineStageFlags kColor = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    constexpr VkAccessFlags kColorWrite = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    const auto& bloom = static_cast<const kavo::rhi::vulkan::VulkanPipelineBase&>(*r.bloom->Pipeline());
    const auto& bloomAdd = static_cast<const kavo::rhi::vulkan::VulkanPipelineBase&>(*r.bloom->AdditivePipeline());
    const auto& upscale = static_cast<const kavo::rhi::vulkan::VulkanPipelineBase&>(*r.upscaler->Pipeline());
    const kavo::rhi::BloomMipExtents mips{{r.bloom->LevelExtents()[0].width, r.bloom->LevelExtents()[0].height},
                                          {r.bloom->LevelExtents()[1].width, r.bloom->LevelExtents()[1].height}};
    const auto bloomPasses = kavo::rhi::MakeBloomSubPasses({kWidth, kHeight}, mips, 1.0f, 0.6f);
    const std::array<VkImage, 3> bloomImages = {vk.hdr.image, r.bloom->Levels()[0].image, r.bloom->Levels()[1].image};
    const std::array<VkImageView, 3> bloomViews = {vk.hdr.view, r.bloom->Levels()[0].view, r.bloom->Levels()[1].view};
    const std::array<VkExtent2D, 3> bloomExtents = {VkExtent2D{kWidth, kHeight}, r.bloom->LevelExtents()[0],
                                                    r.bloom->LevelExtents()[1]};
    std::array<VkImageLayout, 3> bloomLayouts = {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_UNDEFINED,
                                                 VK_IMAGE_LAYOUT_UNDEFINED};
    g_reference = CpuSecondsPerRun(state, 1, [&] {
        rig->commands->Begin();
        const VkCommandBuffer cmd = rig->commands->GetHandle();
        // Bloom: each draw moves its source to sampled and its destination to
        // an attachment in one barrier, then draws.
        for (const kavo::rhi::BloomSubPass& pass : bloomPasses) {
            const std::size_t from = static_cast<std::size_t>(pass.source);
            const std::size_t to = static_cast<std::size_t>(pass.destination);
            VkImageMemoryBarrier pair[2]{};
            for (int i = 0; i < 2; ++i) {
                const std::size_t image = i == 0 ? from : to;
                pair[i] = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
                pair[i].srcAccessMask = bloomLayouts[image] == VK_IMAGE_LAYOUT_UNDEFINED ? 0
                                        : bloomLayouts[image] == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL
                                            ? kColorWrite
                                            : VkAccessFlags{VK_ACCESS_SHADER_READ_BIT};
                pair[i].dstAccessMask = i == 0 ? VkAccessFlags{VK_ACCESS_SHADER_READ_BIT} : kColorWrite;
                pair[i].oldLayout = bloomLayouts[image];
                pair[i].newLayout =
                    i == 0 ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
                pair[i].srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
                pair[i].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
                pair[i].image = bloomImages[image];
                pair[i].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            }
            vkCmdPipelineBarrier(cmd, kColor | kFragment, kFragment | kColor, 0, 0, nullptr, 0, nullptr, 2, pair);
            bloomLayouts[from] = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            bloomLayouts[to] = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            FullScreenDraw(cmd, bloomViews[to], pass.additive ? bloomAdd : bloom, r.bloom->Set(from), &pass.push,
                           sizeof(pass.push), bloomExtents[to],
                           pass.additive ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE);
        }
        bloomLayouts = {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_UNDEFINED};

        ImageBarrier(cmd, r.motionVectors->Target().image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                     VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, kColorWrite, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                     kColor);
        const kavo::rhi::MotionVectorPushData motionPush =
            kavo::rhi::MakeMotionVectorPushData(r.currentViewProj, r.motionVectors->PreviousViewProj());
        FullScreenDraw(cmd, r.motionVectors->Target().view, motion, r.motionVectors->Set(), &motionPush,
                       sizeof(motionPush));
        ImageBarrier(cmd, r.motionVectors->Target().image, VK_IMAGE_ASPECT_COLOR_BIT,
                     VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, kColorWrite,
                     VK_ACCESS_SHADER_READ_BIT, kColor, kFragment);

        // One barrier for the resolve's three colour images, as the graph places it.
        VkImageMemoryBarrier barriers[3]{};
        const VkImage images[3] = {vk.hdr.image, r.taa->Images().Image(1).image, r.taa->Images().Image(0).image};
        const VkImageLayout to[3] = {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                     VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        for (int i = 0; i < 3; ++i) {
            barriers[i] = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
            barriers[i].srcAccessMask = i < 2 ? kColorWrite : 0;
            barriers[i].dstAccessMask = i < 2 ? VkAccessFlags{VK_ACCESS_SHADER_READ_BIT} : kColorWrite;
            barriers[i].oldLayout = i < 2 ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
            barriers[i].newLayout = to[i];
            barriers[i].srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barriers[i].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barriers[i].image = images[i];
            barriers[i].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        }
        vkCmdPipelineBarrier(cmd, kColor, kFragment | kColor, 0, 0, nullptr, 0, nullptr, 3, barriers);
        const kavo::rhi::TaaPushData taaPush =
            kavo::rhi::MakeTaaPushData(r.taa->PreviousViewProj(), r.currentViewProj, kWidth, kHeight, true, 0.3f);
        FullScreenDraw(cmd, r.taa->Images().Image(0).view, taa, r.taa->Images().Set(0), &taaPush, sizeof(taaPush));

        // The upscaler in a steady frame: its output to an attachment and back.
        ImageBarrier(cmd, r.upscaler->Images().Image(0).image, VK_IMAGE_ASPECT_COLOR_BIT,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_ACCESS_SHADER_READ_BIT, kColorWrite, kFragment, kColor);
        const kavo::rhi::UpscalePushData upscalePush = kavo::rhi::MakeUpscalePushData(false, glm::vec2(0.0f));
        FullScreenDraw(cmd, r.upscaler->Images().Image(0).view, upscale, r.upscaler->Images().Set(0), &upscalePush,
                       sizeof(upscalePush));
        ImageBarrier(cmd, r.upscaler->Images().Image(0).image, VK_IMAGE_ASPECT_COLOR_BIT,
                     VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, kColorWrite,
                     VK_ACCESS_SHADER_READ_BIT, kColor, kFragment);
        rig->commands->End();
    });
    state.counters["cpu_us"] = g_reference * 1e6;
}
BENCHMARK(BM_PostFxPassesReference)->Unit(benchmark::kMicrosecond);

// The renderer's own recording of both passes, into the same command buffer.
void BM_PostFxPasses(benchmark::State& state) {
    PostFxRig* rig = ReadyRig(state);
    if (rig == nullptr) {
        return;
    }
    Renderer& r = *rig->renderer;
    r.device->WaitIdle();
    r.taa->Images().SetIndex(0);
    // The frame slot records into the rig's buffer while measured.
    std::swap(r.frameSlots.commandBuffers[r.frameIndex], rig->commands);
    double cpu = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        // A valid history, as in a steady frame.
        r.settings.taaHistoryValid = true;
        const double start = ThreadCpuSeconds();
        r.settings.upscaleHistoryReset = false;
        r.upscaler->Images().SetIndex(0);
        r.FrameCommandBuffer()->Begin();
        r.RenderBloom();
        r.RenderMotionVectorPass();
        r.ResolveTAA();
        r.RunUpscalePass();
        r.FrameCommandBuffer()->End();
        cpu += ThreadCpuSeconds() - start;
        ++runs;
    }
    std::swap(r.frameSlots.commandBuffers[r.frameIndex], rig->commands);
    r.taa->SetResolvedThisFrame(false);
    r.upscaler->SetRanThisFrame(false);
    const double perRun = PerRun(cpu, runs);
    state.counters["cpu_us"] = perRun * 1e6;
    if (g_reference > 0.0) {
        state.counters["ratio"] = perRun / g_reference;
    }
}
BENCHMARK(BM_PostFxPasses)->Unit(benchmark::kMicrosecond);

// The composite shader with its effects compiled out, per output variant.
constexpr std::uint32_t kReferenceUnorm[] = {
#include "composite_reference.inc"
};
constexpr std::uint32_t kReferenceSrgb[] = {
#include "composite_srgb_reference.inc"
};

constexpr int kZoneFrames = 24;
const glm::vec3 kCompositeEye(0.0f, 2.0f, -10.0f);

/// Mean "Composite" zone time in milliseconds over kZoneFrames frames of an
/// empty world seen from above the ground plane.
double CompositeZoneMs(Renderer& r, kavo::core::World& world) {
    const glm::mat4 viewProj =
        kavo::rhi::MakeCameraProjection(60.0f, static_cast<float>(kWidth), static_cast<float>(kHeight)) *
        glm::lookAtLH(kCompositeEye, glm::vec3(0.0f, 0.0f, 10.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const auto frame = [&] {
        r.BeginFrame();
        r.DrawScene(world, viewProj, kCompositeEye, kavo::EntityID{});
        r.EndFrame();
    };
    // Timestamps come back two frames late: drain the previous setting's.
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    r.profiler->History().erase("Composite");
    for (int i = 0; i < kZoneFrames; ++i) {
        frame();
    }
    r.device->WaitIdle();
    const auto it = r.profiler->History().find("Composite");
    if (it == r.profiler->History().end() || it->second.count == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::uint32_t i = 0; i < it->second.count; ++i) {
        sum += it->second.samples[i];
    }
    return sum / static_cast<double>(it->second.count);
}

/// The reference pipeline: the composite's own description with the
/// effect-free fragment shader of the swap chain's output variant.
struct ReferenceComposite {
    std::unique_ptr<kavo::rhi::vulkan::VulkanShaderModule> vertex;
    std::unique_ptr<kavo::rhi::vulkan::VulkanShaderModule> fragment;
    std::unique_ptr<kavo::rhi::IRHIPipeline> pipeline;

    bool Build(Renderer& r) {
        const kavo::rhi::Format format = r.swapchain->GetFormat();
        const bool srgb = format == kavo::rhi::Format::BGRA8Srgb || format == kavo::rhi::Format::RGBA8Srgb;
        const std::span<const std::uint32_t> words =
            srgb ? std::span<const std::uint32_t>(kReferenceSrgb) : std::span<const std::uint32_t>(kReferenceUnorm);
        vertex = kavo::rhi::vulkan::MakeShaderModule(*r.device, kavo::rhi::ShaderStage::Vertex,
                                                     r.FindShaderCode("fullscreen_uv.vert"));
        fragment = kavo::rhi::vulkan::MakeShaderModule(*r.device, kavo::rhi::ShaderStage::Fragment, words);
        if (!vertex || !fragment) {
            return false;
        }
        pipeline = r.device->CreateGraphicsPipeline(
            kavo::rhi::FullscreenPipelineDesc(vertex.get(), fragment.get(), format, r.vk->environmentSetLayout));
        return pipeline != nullptr;
    }
};

/// The rig's renderer, for the benchmarks that read the GPU profiler's zones;
/// null, with the benchmark skipped, without a rig or without timestamps.
Renderer* TimedRenderer(benchmark::State& state) {
    PostFxRig* rig = ReadyRig(state);
    if (rig == nullptr) {
        return nullptr;
    }
    Renderer& r = *rig->renderer;
    if (!r.profiler->TimestampsUsable()) {
        state.SkipWithError("no GPU timestamps on this device");
        return nullptr;
    }
    return &r;
}

double g_compositeOffMs = 0.0;

// The engine's pass with every effect off against the same pass drawn with
// the reference pipeline, in alternating blocks of frames so that a change
// of load hits both alike.
void BM_CompositeEffectsOff(benchmark::State& state) {
    Renderer* timed = TimedRenderer(state);
    if (timed == nullptr) {
        return;
    }
    Renderer& r = *timed;
    ReferenceComposite reference;
    if (!reference.Build(r)) {
        state.SkipWithError("the reference composite pipeline could not be built");
        return;
    }
    AllCompositeEffectsOff(r);
    kavo::core::World world;
    double engineMs = 0.0;
    double referenceMs = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        engineMs += CompositeZoneMs(r, world);
        r.device->WaitIdle();
        reference.pipeline = r.composite->ExchangePipeline(std::move(reference.pipeline));
        referenceMs += CompositeZoneMs(r, world);
        r.device->WaitIdle();
        reference.pipeline = r.composite->ExchangePipeline(std::move(reference.pipeline));
        ++blocks;
    }
    r.device->WaitIdle();
    if (blocks == 0) {
        return;
    }
    g_compositeOffMs = engineMs / static_cast<double>(blocks);
    state.counters["gpu_ms"] = g_compositeOffMs;
    state.counters["reference_gpu_ms"] = referenceMs / static_cast<double>(blocks);
    if (referenceMs > 0.0) {
        state.counters["ratio"] = engineMs / referenceMs;
    }
}
BENCHMARK(BM_CompositeEffectsOff)->Unit(benchmark::kMillisecond)->Iterations(6);

/// The effects one by one, in the composite's order.
const char* const kCompositeEffects[] = {"ssao",   "contact_shadows", "ssr",         "fog",
                                         "godrays", "dof",            "motion_blur", "chromatic_aberration",
                                         "lens_flare"};

void SwitchCompositeEffect(Renderer& r, int index) {
    switch (index) {
        case 0: r.ssaoEnabled = true; break;
        case 1: r.contactShadowsEnabled = true; break;
        case 2: r.settings.ssr = true; break;
        case 3: r.settings.fog = true; break;
        case 4:
            r.settings.fog = true;
            r.settings.fogGodrays = 0.5f;
            break;
        case 5: r.depthOfFieldEnabled = true; break;
        case 6: r.motionBlurEnabled = true; break;
        case 7: r.chromaticAberrationEnabled = true; break;
        default: r.settings.lensFlare = 0.45f; break;
    }
}

// One effect on: its pass time and what it adds to the pass with every
// effect off, both measured here in alternating blocks.
void BM_CompositeEffect(benchmark::State& state) {
    Renderer* timed = TimedRenderer(state);
    if (timed == nullptr) {
        return;
    }
    Renderer& r = *timed;
    const int index = static_cast<int>(state.range(0));
    state.SetLabel(kCompositeEffects[index]);
    // The god rays need the sun on screen: low, ahead of the camera.
    r.sunDirection = {0.0f, 0.35f, 1.0f};
    kavo::core::World world;
    double onMs = 0.0;
    double offMs = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        AllCompositeEffectsOff(r);
        offMs += CompositeZoneMs(r, world);
        SwitchCompositeEffect(r, index);
        onMs += CompositeZoneMs(r, world);
        ++blocks;
    }
    AllCompositeEffectsOff(r);
    r.device->WaitIdle();
    if (blocks == 0) {
        return;
    }
    state.counters["gpu_ms"] = onMs / static_cast<double>(blocks);
    state.counters["extra_ms"] = (onMs - offMs) / static_cast<double>(blocks);
}
BENCHMARK(BM_CompositeEffect)->Unit(benchmark::kMillisecond)->DenseRange(0, 8)->Iterations(3);

}  // namespace
