// Device time of each full-screen pass of the frame at 1280 x 720, against a
// plain full-screen copy of the same size on the same device: the copy reads
// the pass's source once per pixel (texelFetch) and writes a target of the
// pass's output size and format, the least any pass touching every pixel
// once can cost there. Each benchmark reports
// - pass_ms: the pass recorded alone, with the barriers it needs;
// - copy_ms: the copy, recorded the same way;
// - ratio: pass_ms / copy_ms.
//
// Timing: each side is recorded into a command buffer of its own, submitted,
// and the queue waited idle; the wall time around submit and wait is the
// sample. The renderer's GPU timestamp zones are of no use here: on lavapipe
// a top-of-pipe timestamp does not wait for earlier work and the timestamps
// are written from the tile scenes, so a zone takes in work of the passes
// before it. After warm-up runs the two sides alternate in blocks of runs, so
// that a change of machine load hits both alike; the medians are reported.
//
// The scene: the default ground plane and a few cubes in front of a camera
// looking slightly down, so that the depth-dependent effects (SSAO, SSR, fog,
// aerial perspective), which skip the sky, run over most of the screen. Every
// benchmark first draws a few whole frames, so the images and the TAA history
// are live; the passes then record against those images.

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "bench/rigs/fullscreen_pass_recording.h"
#include "bench/rigs/windowed_renderer_rig.h"
#include "engine/core/components/render_components.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/bloom/bloom_pyramid.h"
#include "engine/rhi/private/bloom/bloom_sub_passes.h"
#include "engine/rhi/private/composite/composite_pass.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/frame/fullscreen_pass.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/frame/taa_jitter.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/sky/sky_pass.h"
#include "engine/rhi/private/temporal/motion_vector_pass.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/temporal/temporal_upscaler.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_format.h"
#include "engine/rhi/renderer.h"
#include "tests/common/mesh_entity.h"

namespace {

using kavo::bench::FullScreenDraw;
using kavo::bench::ImageBarrier;
using kavo::rhi::Format;
using kavo::rhi::OwnedImage;
using kavo::rhi::Renderer;
using kavo::rhi::vulkan::VulkanPipelineBase;

constexpr unsigned kWidth = 1280;
constexpr unsigned kHeight = 720;
constexpr int kWarmFrames = 4;     // whole frames before each benchmark: live images, valid history
constexpr int kWarmRuns = 3;       // runs of each side before the samples
constexpr int kRunsPerBlock = 5;   // runs of one side before the other takes over
constexpr int kBlocks = 4;         // blocks per side: 20 samples each
constexpr float kUpscaleRenderScale = 0.67f;  // the medium quality preset's scale

constexpr VkPipelineStageFlags kFragment = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
constexpr VkPipelineStageFlags kColor = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
constexpr VkAccessFlags kColorWrite = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
constexpr VkAccessFlags kRead = VK_ACCESS_SHADER_READ_BIT;
constexpr VkImageLayout kAttachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
constexpr VkImageLayout kSampled = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
constexpr VkImageLayout kDepthRead = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;

// The reference's fragment shader, compiled at build time.
constexpr std::uint32_t kCopyReferenceWords[] = {
#include "frame_copy_reference.inc"
};

/// The copy shader's push block: source texels per target pixel, per axis.
struct CopyPush {
    float sourcePerTargetX = 1.0f;
    float sourcePerTargetY = 1.0f;
};

/// The sky pipeline's push block, as the scene draw fills it.
struct SkyPush {
    glm::mat4 inverseVP{1.0f};
    glm::vec4 sunDirIntensity{0.0f};
    glm::vec4 cameraPosAndPad{0.0f};
};
static_assert(sizeof(SkyPush) == 96);

/// A layout change outside the timed runs: every stage and access on both
/// sides, since only its result matters there.
void Move(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to) {
    if (from == to) {
        return;
    }
    ImageBarrier(cmd, image, aspect, from, to, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                 VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                 VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
}

/// The full-screen copy: its pipelines (one per target format), the
/// descriptor sets of the sources it reads and the targets it writes, all
/// made for one benchmark and released after it (a resize replaces the
/// frame's images).
class CopyReference {
public:
    bool Start(Renderer& r) {
        renderer_ = &r;
        const VkDevice device = r.device->GetDevice();
        vertex_ = kavo::rhi::vulkan::MakeShaderModule(*r.device, kavo::rhi::ShaderStage::Vertex,
                                                      r.FindShaderCode("fullscreen_uv.vert"));
        fragment_ = kavo::rhi::vulkan::MakeShaderModule(*r.device, kavo::rhi::ShaderStage::Fragment,
                                                        std::span<const std::uint32_t>(kCopyReferenceWords));
        const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                                   VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        layoutInfo.bindingCount = 1;
        layoutInfo.pBindings = &binding;
        if (vkCreateDescriptorSetLayout(device, &layoutInfo, nullptr, &setLayout_) != VK_SUCCESS) {
            return false;
        }
        const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kMaxSets};
        VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        poolInfo.maxSets = kMaxSets;
        poolInfo.poolSizeCount = 1;
        poolInfo.pPoolSizes = &size;
        if (vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool_) != VK_SUCCESS) {
            return false;
        }
        return vertex_ != nullptr && fragment_ != nullptr;
    }

    ~CopyReference() {
        if (renderer_ == nullptr) {
            return;
        }
        Release();
        const VkDevice device = renderer_->device->GetDevice();
        pipelines_.clear();
        if (pool_ != VK_NULL_HANDLE) {
            vkDestroyDescriptorPool(device, pool_, nullptr);
        }
        if (setLayout_ != VK_NULL_HANDLE) {
            vkDestroyDescriptorSetLayout(device, setLayout_, nullptr);
        }
    }

    /// A set reading `view` in `layout`.
    VkDescriptorSet Source(VkImageView view, VkSampler sampler, VkImageLayout layout) {
        VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        info.descriptorPool = pool_;
        info.descriptorSetCount = 1;
        info.pSetLayouts = &setLayout_;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (vkAllocateDescriptorSets(renderer_->device->GetDevice(), &info, &set) != VK_SUCCESS) {
            return VK_NULL_HANDLE;
        }
        const VkDescriptorImageInfo image{sampler, view, layout};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &image;
        vkUpdateDescriptorSets(renderer_->device->GetDevice(), 1, &write, 0, nullptr);
        return set;
    }

    /// An image of the pass's output size and format for the copy to write
    /// (or, with `usage` given, for the benchmark's own use).
    const OwnedImage& Target(Format format, VkExtent2D extent,
                             VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) {
        kavo::rhi::OwnedImageDesc desc;
        desc.format = kavo::rhi::vulkan::ToVkFormat(format);
        desc.extent = {extent.width, extent.height, 1};
        desc.usage = usage;
        desc.debugName = "BenchCopyTarget";
        targets_.push_back(std::make_unique<OwnedImage>(kavo::rhi::CreateOwnedImage(*renderer_->device, desc)));
        return *targets_.back();
    }

    /// One copy: the target to an attachment (its old contents discarded),
    /// the draw, and, with `thenSampled`, the target to sampled as a pass
    /// that hands its output on leaves it. The source must already be in
    /// the layout its set names.
    void Record(VkCommandBuffer cmd, VkDescriptorSet source, VkExtent2D sourceExtent, const OwnedImage& target,
                Format format, VkExtent2D extent, bool thenSampled) {
        ImageBarrier(cmd, target.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, kAttachment, 0,
                     kColorWrite, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, kColor);
        const CopyPush push{static_cast<float>(sourceExtent.width) / static_cast<float>(extent.width),
                            static_cast<float>(sourceExtent.height) / static_cast<float>(extent.height)};
        FullScreenDraw(cmd, target.view, Pipeline(format), source, &push, sizeof(push), extent);
        if (thenSampled) {
            ImageBarrier(cmd, target.image, VK_IMAGE_ASPECT_COLOR_BIT, kAttachment, kSampled, kColorWrite, kRead,
                         kColor, kFragment);
        }
    }

    /// Frees the sets and targets of the benchmark that ends.
    void Release() {
        const VkDevice device = renderer_->device->GetDevice();
        renderer_->device->WaitIdle();
        for (auto& target : targets_) {
            kavo::rhi::DestroyOwnedImage(device, *target);
        }
        targets_.clear();
        if (pool_ != VK_NULL_HANDLE) {
            vkResetDescriptorPool(device, pool_, 0);
        }
    }

private:
    static constexpr std::uint32_t kMaxSets = 16;

    const VulkanPipelineBase& Pipeline(Format format) {
        auto& pipeline = pipelines_[format];
        if (!pipeline) {
            pipeline = renderer_->device->CreateGraphicsPipeline(
                kavo::rhi::FullscreenPipelineDesc(vertex_.get(), fragment_.get(), format, setLayout_));
        }
        return static_cast<const VulkanPipelineBase&>(*pipeline);
    }

    Renderer* renderer_ = nullptr;
    std::unique_ptr<kavo::rhi::vulkan::VulkanShaderModule> vertex_;
    std::unique_ptr<kavo::rhi::vulkan::VulkanShaderModule> fragment_;
    VkDescriptorSetLayout setLayout_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    std::map<Format, std::unique_ptr<kavo::rhi::IRHIPipeline>> pipelines_;
    std::vector<std::unique_ptr<OwnedImage>> targets_;
};

struct FrameRig {
    // Declared first so the renderer goes last, after everything made from it.
    kavo::bench::WindowedRendererRig window;
    kavo::core::World world;
    glm::vec3 eye{0.0f, 4.0f, -8.0f};
    glm::mat4 viewProj{1.0f};
    std::unique_ptr<kavo::rhi::vulkan::VulkanCommandBuffer> commands;
    CopyReference copy;

    bool Start() {
        if (!window.Start("bench frame", kWidth, kHeight)) {
            return false;
        }
        Renderer& r = *window.renderer;
        commands = r.device->CreateCommandBuffer();
        viewProj = kavo::rhi::MakeCameraProjection(60.0f, static_cast<float>(kWidth), static_cast<float>(kHeight)) *
                   glm::lookAtLH(eye, glm::vec3(0.0f, 0.0f, 4.0f), glm::vec3(0.0f, 1.0f, 0.0f));
        // Cubes of the built-in mesh over the ground plane, and a wide block
        // at the back that hides most of the horizon.
        const std::array<std::pair<glm::vec3, glm::vec3>, 6> boxes = {{
            {{-3.0f, 1.0f, 2.0f}, {2.0f, 2.0f, 2.0f}},
            {{2.5f, 0.75f, 0.0f}, {1.5f, 1.5f, 1.5f}},
            {{0.0f, 1.5f, 6.0f}, {3.0f, 3.0f, 3.0f}},
            {{-6.0f, 1.0f, 9.0f}, {2.0f, 2.0f, 2.0f}},
            {{5.0f, 2.0f, 10.0f}, {4.0f, 4.0f, 4.0f}},
            {{0.0f, 4.0f, 22.0f}, {40.0f, 8.0f, 1.0f}},
        }};
        for (const auto& [position, scale] : boxes) {
            kavo::test::AddScaledMeshEntity(world, position, scale, kavo::core::MeshComponent{0, 0, true, true});
        }
        return commands != nullptr && copy.Start(r) && r.sky->Pipeline() != nullptr && r.BloomActive() &&
               r.TaaActive() && r.motionVectors->Pipeline() != nullptr && r.composite->Pipeline() != nullptr &&
               r.upscaler->Pipeline() != nullptr;
    }

    Renderer& R() { return *window.renderer; }

    void DrawFrames(int count) {
        Renderer& r = R();
        for (int i = 0; i < count; ++i) {
            r.BeginFrame();
            r.DrawScene(world, viewProj, eye, kavo::EntityID{});
            r.EndFrame();
        }
        r.device->WaitIdle();
    }

    ~FrameRig() {
        if (window.renderer && window.renderer->device) {
            window.renderer->device->WaitIdle();
        }
    }
};

FrameRig* ReadyRig(benchmark::State& state) {
    return kavo::bench::SharedRig<FrameRig>(
        state, "the sky, bloom, TAA, motion-vector, upscale and composite pipelines",
        [](FrameRig& rig) { return rig.Start(); });
}

using Recorder = std::function<void(VkCommandBuffer)>;

/// Records into the frame slot's command buffer (the rig's while measured),
/// submits and waits for the queue; returns the wall seconds of submit and wait.
double SubmitAndWait(Renderer& r, const Recorder& record) {
    kavo::rhi::vulkan::VulkanCommandBuffer& commands = *r.FrameCommandBuffer();
    commands.Begin();
    const VkCommandBuffer cmd = commands.GetHandle();
    record(cmd);
    commands.End();
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    const VkQueue queue = r.device->GetGraphicsQueue();
    const auto start = std::chrono::steady_clock::now();
    vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE);
    vkQueueWaitIdle(queue);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// A pass and its copy. `prepare`, when set, runs untimed before every run
/// of either side, to put back what the last run changed.
struct PassPair {
    Recorder prepare;
    Recorder pass;
    Recorder reference;
};

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

/// The frame's state for one benchmark: fresh frames drawn, the rig's
/// command buffer in the frame slot. Ending it puts the slot's own buffer
/// back and leaves the images for the renderer's next frame (the history
/// counts as lost: the passes measured here wrote over it).
class Measurement {
public:
    explicit Measurement(FrameRig& rig) : rig_(rig) {
        rig_.DrawFrames(kWarmFrames);
        std::swap(rig_.R().frameSlots.commandBuffers[rig_.R().frameIndex], rig_.commands);
    }
    ~Measurement() {
        Renderer& r = rig_.R();
        r.device->WaitIdle();
        std::swap(r.frameSlots.commandBuffers[r.frameIndex], rig_.commands);
        r.settings.taaHistoryValid = false;
        r.settings.upscaleHistoryReset = true;
        r.taa->SetResolvedThisFrame(false);
        r.upscaler->SetRanThisFrame(false);
        rig_.copy.Release();
    }
    Measurement(const Measurement&) = delete;
    Measurement& operator=(const Measurement&) = delete;

    void Run(benchmark::State& state, const PassPair& pair) {
        Renderer& r = rig_.R();
        const auto once = [&](const Recorder& side) {
            if (pair.prepare) {
                (void)SubmitAndWait(r, pair.prepare);
            }
            return SubmitAndWait(r, side);
        };
        for (int i = 0; i < kWarmRuns; ++i) {
            (void)once(pair.pass);
            (void)once(pair.reference);
        }
        std::vector<double> passTimes;
        std::vector<double> copyTimes;
        bool passFirst = true;
        for (auto _ : state) {
            double blockPass = 0.0;
            for (int half = 0; half < 2; ++half) {
                const bool isPass = (half == 0) == passFirst;
                for (int i = 0; i < kRunsPerBlock; ++i) {
                    const double seconds = once(isPass ? pair.pass : pair.reference);
                    (isPass ? passTimes : copyTimes).push_back(seconds);
                    blockPass += isPass ? seconds : 0.0;
                }
            }
            passFirst = !passFirst;
            state.SetIterationTime(blockPass / kRunsPerBlock);
        }
        const double passMs = Median(passTimes) * 1e3;
        const double copyMs = Median(copyTimes) * 1e3;
        state.counters["pass_ms"] = passMs;
        state.counters["copy_ms"] = copyMs;
        if (copyMs > 0.0) {
            state.counters["ratio"] = passMs / copyMs;
        }
    }

private:
    FrameRig& rig_;
};

VkExtent2D RenderExtent(const Renderer& r) { return {r.renderWidth, r.renderHeight}; }

VkSampler DepthSampler(const Renderer& r) {
    return r.vk->depthSampler != VK_NULL_HANDLE ? r.vk->depthSampler : r.vk->hdrSampler;
}

// ---------------------------------------------------------------------------
// Sky: the far-plane triangle the scene scope draws after the opaque
// geometry; its depth test leaves it only the pixels nothing covered. Here in
// a scope of its own over the frame's HDR, normal and depth images. The copy
// reads the depth, which is what the sky's test reads at every pixel.

void BM_Sky(benchmark::State& state) {
    FrameRig* rig = ReadyRig(state);
    if (rig == nullptr) {
        return;
    }
    Renderer& r = rig->R();
    Measurement measurement(*rig);
    kavo::rhi::RendererVulkanObjects& vk = *r.vk;
    const VkExtent2D extent = RenderExtent(r);
    const OwnedImage& target = rig->copy.Target(Format::RGBA16Float, extent);
    const VkDescriptorSet depth = rig->copy.Source(vk.depth.view, DepthSampler(r), kDepthRead);
    // The frame's resolve left the HDR image sampled; the sky draws into it.
    VkImageLayout hdrLayout = kSampled;
    PassPair pair;
    pair.prepare = [&](VkCommandBuffer cmd) {
        Move(cmd, vk.hdr.image, VK_IMAGE_ASPECT_COLOR_BIT, hdrLayout, kAttachment);
        hdrLayout = kAttachment;
    };
    pair.pass = [&](VkCommandBuffer cmd) {
        std::array<VkRenderingAttachmentInfo, 2> color{};
        const std::array<VkImageView, 2> views = {vk.hdr.view, vk.normal.view};
        for (std::size_t i = 0; i < color.size(); ++i) {
            color[i] = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
            color[i].imageView = views[i];
            color[i].imageLayout = kAttachment;
            color[i].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            color[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        }
        VkRenderingAttachmentInfo depthAttachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        depthAttachment.imageView = vk.depth.view;
        depthAttachment.imageLayout = kDepthRead;
        depthAttachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        depthAttachment.storeOp = VK_ATTACHMENT_STORE_OP_NONE;
        VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
        rendering.renderArea = {{0, 0}, extent};
        rendering.layerCount = 1;
        rendering.colorAttachmentCount = 2;
        rendering.pColorAttachments = color.data();
        rendering.pDepthAttachment = &depthAttachment;
        vkCmdBeginRendering(cmd, &rendering);
        const VkViewport viewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height),
                                  0.0f, 1.0f};
        vkCmdSetViewport(cmd, 0, 1, &viewport);
        const VkRect2D scissor{{0, 0}, extent};
        vkCmdSetScissor(cmd, 0, 1, &scissor);
        const auto& sky = static_cast<const VulkanPipelineBase&>(*r.sky->Pipeline());
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, sky.GetPipeline());
        const VkDescriptorSet skyDrawSet = r.atmosphere->SkyDrawSet();
        if (skyDrawSet != VK_NULL_HANDLE) {
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, sky.GetLayout(), 0, 1, &skyDrawSet, 0,
                                    nullptr);
        }
        SkyPush push;
        push.inverseVP = glm::inverse(kavo::rhi::JitterViewProjection(r.lastViewProj, r.taaJitter));
        const float length = glm::length(r.sunDirection);
        const glm::vec3 sun = length > 0.0f ? r.sunDirection / length : glm::vec3(0.0f, 1.0f, 0.0f);
        push.sunDirIntensity = glm::vec4(sun, r.sunIntensity * 6.0f);
        push.cameraPosAndPad = glm::vec4(r.lastCameraPosition, r.settings.clouds);
        vkCmdPushConstants(cmd, sky.GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(push), &push);
        vkCmdDraw(cmd, 3, 1, 0, 0);
        vkCmdEndRendering(cmd);
    };
    pair.reference = [&](VkCommandBuffer cmd) {
        rig->copy.Record(cmd, depth, extent, target, Format::RGBA16Float, extent, false);
    };
    measurement.Run(state, pair);
}
BENCHMARK(BM_Sky)->Unit(benchmark::kMillisecond)->Iterations(kBlocks)->UseManualTime();

// ---------------------------------------------------------------------------
// Bloom. The chain adds onto the HDR image, so every run starts from a copy
// of the frame's HDR image taken before the first.

/// A copy of the frame's HDR image and the recording that puts it back.
struct SavedHdr {
    const OwnedImage* copy = nullptr;

    /// Takes the copy; the HDR image is left as the frame left it (sampled).
    void Take(Renderer& r, CopyReference& images) {
        copy = &images.Target(Format::RGBA16Float, RenderExtent(r),
                              VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
        const VkImage hdr = r.vk->hdr.image;
        (void)SubmitAndWait(r, [&](VkCommandBuffer cmd) {
            Move(cmd, hdr, VK_IMAGE_ASPECT_COLOR_BIT, kSampled, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            Move(cmd, copy->image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            CopyImage(cmd, r, hdr, copy->image);
            Move(cmd, hdr, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, kSampled);
            Move(cmd, copy->image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        });
    }

    /// Writes the copy back over the HDR image and leaves that in `layout`.
    void Restore(VkCommandBuffer cmd, Renderer& r, VkImageLayout layout) const {
        const VkImage hdr = r.vk->hdr.image;
        Move(cmd, hdr, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        CopyImage(cmd, r, copy->image, hdr);
        Move(cmd, hdr, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, layout);
    }

    static void CopyImage(VkCommandBuffer cmd, const Renderer& r, VkImage from, VkImage to) {
        VkImageCopy region{};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.extent = {r.renderWidth, r.renderHeight, 1};
        vkCmdCopyImage(cmd, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, to, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                       &region);
    }
};

// The four draws together, as the renderer records them. The copy reads the
// HDR image and writes one of its size: the chain's last draw lands there.
void BM_Bloom(benchmark::State& state) {
    FrameRig* rig = ReadyRig(state);
    if (rig == nullptr) {
        return;
    }
    Renderer& r = rig->R();
    Measurement measurement(*rig);
    kavo::rhi::RendererVulkanObjects& vk = *r.vk;
    const VkExtent2D extent = RenderExtent(r);
    SavedHdr saved;
    saved.Take(r, rig->copy);
    const OwnedImage& target = rig->copy.Target(Format::RGBA16Float, extent);
    const VkDescriptorSet hdr = rig->copy.Source(vk.hdr.view, vk.hdrSampler, kSampled);
    PassPair pair;
    pair.prepare = [&](VkCommandBuffer cmd) { saved.Restore(cmd, r, kAttachment); };
    pair.pass = [&](VkCommandBuffer) { r.RenderBloom(); };
    pair.reference = [&](VkCommandBuffer cmd) {
        ImageBarrier(cmd, vk.hdr.image, VK_IMAGE_ASPECT_COLOR_BIT, kAttachment, kSampled, kColorWrite, kRead, kColor,
                     kFragment);
        rig->copy.Record(cmd, hdr, extent, target, Format::RGBA16Float, extent, false);
    };
    measurement.Run(state, pair);
}
BENCHMARK(BM_Bloom)->Unit(benchmark::kMillisecond)->Iterations(kBlocks)->UseManualTime();

const char* const kBloomSubPassLabels[] = {"threshold_down_to_half", "down_to_quarter", "up_to_half_add",
                                           "up_to_full_add"};

/// The bloom chain's images with the layouts the recording has left them in.
struct BloomChain {
    std::array<VkImage, 3> images{};
    std::array<VkImageView, 3> views{};
    std::array<VkExtent2D, 3> extents{};
    std::array<VkImageLayout, 3> layouts{};
    std::array<kavo::rhi::BloomSubPass, 4> passes{};

    explicit BloomChain(const Renderer& r) {
        const kavo::rhi::RendererVulkanObjects& vk = *r.vk;
        images = {vk.hdr.image, r.bloom->Levels()[0].image, r.bloom->Levels()[1].image};
        views = {vk.hdr.view, r.bloom->Levels()[0].view, r.bloom->Levels()[1].view};
        extents = {RenderExtent(r), r.bloom->LevelExtents()[0], r.bloom->LevelExtents()[1]};
        const kavo::rhi::BloomMipExtents mips{{extents[1].width, extents[1].height},
                                              {extents[2].width, extents[2].height}};
        passes = kavo::rhi::MakeBloomSubPasses({r.renderWidth, r.renderHeight}, mips, r.settings.bloomThreshold,
                                               r.settings.bloomIntensity);
        Reset();
    }

    /// As the chain starts in a frame: the HDR image an attachment, the
    /// levels holding nothing.
    void Reset() { layouts = {kAttachment, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_UNDEFINED}; }

    /// The barrier the render graph places before a draw: its source to
    /// sampled and its destination to an attachment, in one call.
    void Barrier(VkCommandBuffer cmd, const kavo::rhi::BloomSubPass& pass) {
        const std::array<std::size_t, 2> which = {static_cast<std::size_t>(pass.source),
                                                  static_cast<std::size_t>(pass.destination)};
        std::array<VkImageMemoryBarrier, 2> pair{};
        for (std::size_t i = 0; i < 2; ++i) {
            const VkImageLayout from = layouts[which[i]];
            pair[i] = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
            pair[i].srcAccessMask = from == VK_IMAGE_LAYOUT_UNDEFINED ? 0 : from == kAttachment ? kColorWrite : kRead;
            pair[i].dstAccessMask = i == 0 ? kRead : kColorWrite;
            pair[i].oldLayout = from;
            pair[i].newLayout = i == 0 ? kSampled : kAttachment;
            pair[i].srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            pair[i].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            pair[i].image = images[which[i]];
            pair[i].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        }
        vkCmdPipelineBarrier(cmd, kColor | kFragment, kFragment | kColor, 0, 0, nullptr, 0, nullptr, 2, pair.data());
        layouts[which[0]] = kSampled;
        layouts[which[1]] = kAttachment;
    }

    /// The barrier and draw of sub-pass `index`, as the renderer records it.
    void Draw(VkCommandBuffer cmd, const Renderer& r, std::size_t index) {
        const kavo::rhi::BloomSubPass& pass = passes[index];
        Barrier(cmd, pass);
        const auto& pipeline =
            static_cast<const VulkanPipelineBase&>(pass.additive ? *r.bloom->AdditivePipeline() : *r.bloom->Pipeline());
        const std::size_t to = static_cast<std::size_t>(pass.destination);
        FullScreenDraw(cmd, views[to], pipeline, r.bloom->Set(static_cast<std::size_t>(pass.source)), &pass.push,
                       sizeof(pass.push), extents[to],
                       pass.additive ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE);
    }
};

// One draw of the chain alone. Before each run the HDR image is put back and
// the draws before this one are recorded (untimed), so it starts from the
// images and layouts it has in a frame. The copy reads the draw's source
// once per destination pixel and writes an image of the destination's size.
void BM_BloomSubPass(benchmark::State& state) {
    FrameRig* rig = ReadyRig(state);
    if (rig == nullptr) {
        return;
    }
    Renderer& r = rig->R();
    const auto index = static_cast<std::size_t>(state.range(0));
    state.SetLabel(kBloomSubPassLabels[index]);
    Measurement measurement(*rig);
    SavedHdr saved;
    saved.Take(r, rig->copy);
    BloomChain chain(r);
    const kavo::rhi::BloomSubPass& pass = chain.passes[index];
    const auto from = static_cast<std::size_t>(pass.source);
    const auto to = static_cast<std::size_t>(pass.destination);
    const OwnedImage& target = rig->copy.Target(Format::RGBA16Float, chain.extents[to]);
    const VkDescriptorSet source = rig->copy.Source(chain.views[from], r.bloom->Sampler(), kSampled);
    PassPair pair;
    pair.prepare = [&](VkCommandBuffer cmd) {
        saved.Restore(cmd, r, kAttachment);
        chain.Reset();
        for (std::size_t i = 0; i < index; ++i) {
            chain.Draw(cmd, r, i);
        }
    };
    pair.pass = [&](VkCommandBuffer cmd) { chain.Draw(cmd, r, index); };
    pair.reference = [&](VkCommandBuffer cmd) {
        chain.Barrier(cmd, pass);
        rig->copy.Record(cmd, source, chain.extents[from], target, Format::RGBA16Float, chain.extents[to], false);
    };
    measurement.Run(state, pair);
}
BENCHMARK(BM_BloomSubPass)->Unit(benchmark::kMillisecond)->DenseRange(0, 3)->Iterations(kBlocks)->UseManualTime();

// ---------------------------------------------------------------------------
// Motion vectors: depth in, RG16F out. The copy reads the depth image.

void BM_MotionVectors(benchmark::State& state) {
    FrameRig* rig = ReadyRig(state);
    if (rig == nullptr) {
        return;
    }
    Renderer& r = rig->R();
    Measurement measurement(*rig);
    const VkExtent2D extent = RenderExtent(r);
    const OwnedImage& target = rig->copy.Target(Format::RG16Float, extent);
    const VkDescriptorSet depth = rig->copy.Source(r.vk->depth.view, DepthSampler(r), kDepthRead);
    PassPair pair;
    pair.pass = [&](VkCommandBuffer) { r.RenderMotionVectorPass(); };
    pair.reference = [&](VkCommandBuffer cmd) {
        rig->copy.Record(cmd, depth, extent, target, Format::RG16Float, extent, true);
    };
    measurement.Run(state, pair);
}
BENCHMARK(BM_MotionVectors)->Unit(benchmark::kMillisecond)->Iterations(kBlocks)->UseManualTime();

// ---------------------------------------------------------------------------
// TAA resolve with a valid history and a still camera, as in a steady frame.
// The copy reads the HDR image.

void BM_TaaResolve(benchmark::State& state) {
    FrameRig* rig = ReadyRig(state);
    if (rig == nullptr) {
        return;
    }
    Renderer& r = rig->R();
    Measurement measurement(*rig);
    kavo::rhi::RendererVulkanObjects& vk = *r.vk;
    const VkExtent2D extent = RenderExtent(r);
    const OwnedImage& target = rig->copy.Target(Format::RGBA16Float, extent);
    const VkDescriptorSet hdr = rig->copy.Source(vk.hdr.view, vk.hdrSampler, kSampled);
    const std::uint32_t out = r.taa->Images().Index() & 1u;
    const VkImage history = r.taa->Images().Image(1 - out).image;
    // As the frame left them: the HDR image sampled, last frame's output an
    // attachment.
    VkImageLayout hdrLayout = kSampled;
    VkImageLayout historyLayout = kAttachment;
    PassPair pair;
    pair.prepare = [&](VkCommandBuffer cmd) {
        Move(cmd, vk.hdr.image, VK_IMAGE_ASPECT_COLOR_BIT, hdrLayout, kAttachment);
        Move(cmd, history, VK_IMAGE_ASPECT_COLOR_BIT, historyLayout, kAttachment);
        hdrLayout = kAttachment;
        historyLayout = kAttachment;
    };
    pair.pass = [&](VkCommandBuffer) {
        r.taa->Images().SetIndex(out);
        r.settings.taaHistoryValid = true;
        r.ResolveTAA();
        r.taa->SetResolvedThisFrame(false);
        hdrLayout = kSampled;
        historyLayout = kSampled;
    };
    pair.reference = [&](VkCommandBuffer cmd) {
        ImageBarrier(cmd, vk.hdr.image, VK_IMAGE_ASPECT_COLOR_BIT, kAttachment, kSampled, kColorWrite, kRead, kColor,
                     kFragment);
        rig->copy.Record(cmd, hdr, extent, target, Format::RGBA16Float, extent, false);
        hdrLayout = kSampled;
    };
    measurement.Run(state, pair);
}
BENCHMARK(BM_TaaResolve)->Unit(benchmark::kMillisecond)->Iterations(kBlocks)->UseManualTime();

// ---------------------------------------------------------------------------
// Composite: the renderer's pipeline, set and push block, drawn into an image
// of the swap chain's format and size (an image of the presentation engine
// cannot be written outside an acquire), with the barriers the frame places
// around it. The copy reads the image the composite shows (the TAA output).
//   0: the settings a player starts with (SSAO, SSR, fog, FXAA, lens flare
//      and aerial perspective on);
//   1: every effect of the composite off, SSAO, FXAA and the aerial
//      perspective included;
//   2..7: everything off but one of the default effects, to tell which of
//      them the defaults' time goes to.

const char* const kCompositeLabels[] = {"defaults", "all_effects_off", "only_ssao", "only_ssr",
                                        "only_fog", "only_fxaa", "only_lens_flare", "only_aerial"};

/// The composite's settings for variant `variant` (see above), from the
/// defaults the renderer holds.
void SetCompositeVariant(Renderer& r, int variant) {
    if (variant == 0) {
        return;
    }
    const kavo::rhi::RendererSettings defaults = r.settings;
    kavo::bench::AllCompositeEffectsOff(r);
    r.settings.fxaa = false;
    r.settings.aerial = false;
    switch (variant) {
        case 2: r.ssaoEnabled = true; break;
        case 3: r.settings.ssr = defaults.ssr; break;
        case 4:
            r.settings.fog = defaults.fog;
            r.settings.fogGodrays = defaults.fogGodrays;
            break;
        case 5: r.settings.fxaa = defaults.fxaa; break;
        case 6: r.settings.lensFlare = defaults.lensFlare; break;
        case 7: r.settings.aerial = defaults.aerial; break;
        default: break;
    }
}

void BM_Composite(benchmark::State& state) {
    FrameRig* rig = ReadyRig(state);
    if (rig == nullptr) {
        return;
    }
    Renderer& r = rig->R();
    const int variant = static_cast<int>(state.range(0));
    state.SetLabel(kCompositeLabels[variant]);
    Measurement measurement(*rig);
    kavo::rhi::RendererVulkanObjects& vk = *r.vk;
    const kavo::rhi::RendererSettings settings = r.settings;
    const bool ssao = r.ssaoEnabled;
    SetCompositeVariant(r, variant);
    const Format format = r.swapchain->GetFormat();
    const VkExtent2D extent = r.swapchain->GetImageExtent();
    const OwnedImage& output = rig->copy.Target(format, extent);
    const OwnedImage& target = rig->copy.Target(format, extent);
    // The last frame flipped the index after its composite.
    const std::uint32_t shown = 1u - (r.taa->Images().Index() & 1u);
    const VkImage source = r.taa->Images().Image(shown).image;
    const VkDescriptorSet sourceSet = vk.environmentSets[static_cast<std::size_t>(
        shown == 0 ? kavo::rhi::EnvironmentSet::TaaPing : kavo::rhi::EnvironmentSet::TaaPong)];
    const VkDescriptorSet copySource = rig->copy.Source(r.taa->Images().Image(shown).view, vk.hdrSampler, kSampled);
    const auto& pipeline = static_cast<const VulkanPipelineBase&>(*r.composite->Pipeline());
    kavo::rhi::CompositeInputs inputs;
    inputs.effects = kavo::rhi::CompositeEffectFlags{r.ssaoEnabled, r.depthOfFieldEnabled, r.motionBlurEnabled,
                                                     r.chromaticAberrationEnabled, r.contactShadowsEnabled};
    inputs.rtAoCreated = r.rtVisibility->AO().ready;
    inputs.preRotation = r.swapchain->GetTransform();
    inputs.sunDirection = r.sunDirection;
    inputs.cameraPosition = r.lastCameraPosition;
    inputs.viewProjection = r.lastViewProj;
    const kavo::rhi::CompositePC push = kavo::rhi::FillCompositePC(r.settings, inputs);
    const auto toSampled = [&](VkCommandBuffer cmd) {
        ImageBarrier(cmd, source, VK_IMAGE_ASPECT_COLOR_BIT, kAttachment, kSampled, kColorWrite, kRead, kColor,
                     kFragment);
    };
    const auto toAttachment = [&](VkCommandBuffer cmd) {
        ImageBarrier(cmd, source, VK_IMAGE_ASPECT_COLOR_BIT, kSampled, kAttachment, kRead, kColorWrite, kFragment,
                     kColor);
    };
    PassPair pair;
    pair.pass = [&](VkCommandBuffer cmd) {
        toSampled(cmd);
        ImageBarrier(cmd, output.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, kAttachment, 0,
                     kColorWrite, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, kColor);
        // As the composite draws onto the swap-chain image: cleared first.
        FullScreenDraw(cmd, output.view, pipeline, sourceSet, &push, sizeof(push), extent, VK_ATTACHMENT_LOAD_OP_CLEAR,
                       {{0.0116f, 0.0116f, 0.0116f, 1.0f}});
        toAttachment(cmd);
    };
    pair.reference = [&](VkCommandBuffer cmd) {
        toSampled(cmd);
        rig->copy.Record(cmd, copySource, RenderExtent(r), target, format, extent, false);
        toAttachment(cmd);
    };
    measurement.Run(state, pair);
    r.settings = settings;
    r.ssaoEnabled = ssao;
}
BENCHMARK(BM_Composite)->Unit(benchmark::kMillisecond)->DenseRange(0, 7)->Iterations(kBlocks)->UseManualTime();

// ---------------------------------------------------------------------------
// The temporal upscaler, which runs only below display size: the scene at
// the medium preset's scale, reconstructed at 1280 x 720. Last, since it
// resizes the frame's images (and puts them back after). The copy reads the
// render-size HDR image into a display-size one.

void BM_Upscale(benchmark::State& state) {
    FrameRig* rig = ReadyRig(state);
    if (rig == nullptr) {
        return;
    }
    Renderer& r = rig->R();
    const float scale = r.settings.renderScale;
    r.settings.renderScale = kUpscaleRenderScale;
    r.Resize(kWidth, kHeight);
    if (!r.UpscaleActive()) {
        state.SkipWithError("the upscaler does not run at this render scale");
    } else {
        Measurement measurement(*rig);
        kavo::rhi::RendererVulkanObjects& vk = *r.vk;
        const VkExtent2D display{r.displayWidth, r.displayHeight};
        const OwnedImage& target = rig->copy.Target(Format::RGBA16Float, display);
        const VkDescriptorSet hdr = rig->copy.Source(vk.hdr.view, r.upscaler->Sampler(), kSampled);
        const std::uint32_t out = r.upscaler->Images().Index() & 1u;
        PassPair pair;
        pair.pass = [&](VkCommandBuffer) {
            // After the frame's resolve, which leaves the HDR image sampled.
            r.taa->SetResolvedThisFrame(true);
            r.upscaler->Images().SetIndex(out);
            r.settings.upscaleHistoryReset = false;
            r.RunUpscalePass();
            r.taa->SetResolvedThisFrame(false);
            r.upscaler->SetRanThisFrame(false);
        };
        pair.reference = [&](VkCommandBuffer cmd) {
            rig->copy.Record(cmd, hdr, RenderExtent(r), target, Format::RGBA16Float, display, true);
        };
        measurement.Run(state, pair);
        state.counters["render_w"] = static_cast<double>(r.renderWidth);
        state.counters["render_h"] = static_cast<double>(r.renderHeight);
    }
    r.settings.renderScale = scale;
    r.Resize(kWidth, kHeight);
}
BENCHMARK(BM_Upscale)->Unit(benchmark::kMillisecond)->Iterations(kBlocks)->UseManualTime();

}  // namespace
