// CPU cost of the per-frame TLAS build on a headless ray-tracing device:
// - BM_GatherTLAS: BuildTLAS for 256 visible entities with MaterialParams
//   (the gather through the world, the instance and material records, the two
//   uploads, the build's recording), against a reference that writes the same
//   instance and material bytes from plain arrays into the same buffers;
//   `ratio` = its CPU time / the reference's, both timed in turn in the same
//   loop so that both see the same machine load (BM_GatherTLASReference
//   times the reference alone);
// - BM_TLASBuildGPU: the GPU time of the recorded build of those 256
//   instances (the "TLAS" zone's work), from timestamps around it (`gpu_ms`);
// - BM_RTZones/<render width>: the GPU time of the "RT-AO" and "RT-Shadows"
//   zones of a windowed renderer's frames (a 1280x720 window rendering at
//   320x180 or at 1280x720) over a ground and 64 boxes, from the frame's
//   timestamps: the iteration time (manual) is the two zones together,
//   `ao_ms` and `shadows_ms` each; the "RT-Reflections" zone is timed
//   beside them (`reflections_ms`, then a few frames with refraction on,
//   `refraction_ms`) and not in the iteration time; so is the "RT-GI" zone
//   (`gi_ms`: the GI trace and its three denoise passes) and, recorded on
//   their own after the frames with timestamps around them, the three
//   a-trous passes over the frame's GI image (`denoise_ms`). No ratio: the
//   figures say how large a test scene may be.
// - BM_DDGIvsRTGI: the GPU time of the "RT-GI" zone at a render size of
//   640x360 over the same scene with the probe volume on (256 probes x 64
//   rays, the atlas blend, relocation and sampling) against the same zone
//   running the per-pixel diffuse GI trace with its a-trous denoiser; both
//   run in turn in each iteration, from the frames' timestamps. The
//   iteration time (manual) is the probe volume's; `ddgi_ms`, `rtgi_ms` and
//   `ratio` = ddgi_ms / rtgi_ms (goal at most 0.25).

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "bench/rigs/cube_grid_world.h"
#include "bench/rigs/gpu_timestamp_pair.h"
#include "bench/rigs/thread_cpu_time.h"
#include "bench/rigs/windowed_renderer_rig.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/mesh_data.h"
#include "engine/rhi/private/ddgi/ddgi_volume.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/raytracing/rt_diffuse_gi.h"
#include "engine/rhi/private/raytracing/rt_gi_denoiser.h"
#include "engine/rhi/private/raytracing/rt_instance_material.h"
#include "engine/rhi/private/raytracing/rt_reflections.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/raytracing/tlas_instance_record.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"

namespace {

using kavo::rhi::Renderer;

constexpr std::uint32_t kEntities = 256;

using kavo::bench::ReportedSecondsPerRun;
using kavo::bench::ThreadCpuSeconds;

kavo::Transform EntityTransform(std::uint32_t i) {
    kavo::Transform t;
    t.position = glm::vec3(static_cast<float>(i % 16) * 2.0f, 0.0f, static_cast<float>(i / 16) * 2.0f);
    t.rotation = glm::quat(0.9f, 0.0f, 0.43589f, 0.0f);
    t.scale = glm::vec3(1.0f + static_cast<float>(i % 3) * 0.25f);
    return t;
}

kavo::core::MaterialParams EntityMaterial(std::uint32_t i) {
    kavo::core::MaterialParams m;
    m.baseColor = glm::vec4(0.2f + 0.001f * static_cast<float>(i), 0.5f, 0.7f, 1.0f);
    m.metallic = static_cast<float>(i % 2);
    m.roughness = 0.3f;
    m.dispersion = 0.01f;
    return m;
}

/// A renderer with only a headless device, mesh slot 0 with its BLAS, the
/// TLAS and one recording command buffer; null when any is missing.
Renderer* ReadyRenderer() {
    static std::unique_ptr<Renderer> renderer;
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto r = std::make_unique<Renderer>();
        kavo::rhi::vulkan::VulkanDeviceDesc desc;
        desc.headless = true;
        r->device = kavo::rhi::vulkan::VulkanDevice::Create(desc);
        if (r->device && r->device->GetCaps().rayTracing && r->UploadMesh(0, kavo::rhi::MeshData::CreateBox(1.0f)) &&
            r->rtScene->BLAS(0).deviceAddress != 0 && r->CreateTLAS()) {
            r->frameSlots.commandBuffers[0] = r->device->CreateCommandBuffer();
            if (r->frameSlots.commandBuffers[0]) {
                renderer = std::move(r);
            }
        }
    }
    return renderer.get();
}

/// The headless ray-tracing renderer, or null with the benchmark skipped.
Renderer* ReadyRenderer(benchmark::State& state) {
    Renderer* r = ReadyRenderer();
    if (r == nullptr) {
        state.SkipWithError("no ray-tracing device");
    }
    return r;
}

void FillWorld(kavo::core::World& world) {
    for (std::uint32_t i = 0; i < kEntities; ++i) {
        const auto e = world.CreateEntity();
        world.AddComponent(e, EntityTransform(i));
        world.AddComponent(e, kavo::core::MeshComponent{0, 0, true, true});
        world.AddComponent(e, EntityMaterial(i));
    }
}

// The same bytes from plain arrays of the same transforms and materials,
// written into the same buffers.
struct Reference {
    std::vector<kavo::Transform> transforms;
    std::vector<kavo::core::MaterialParams> params;

    Reference() {
        for (std::uint32_t i = 0; i < kEntities; ++i) {
            transforms.push_back(EntityTransform(i));
            params.push_back(EntityMaterial(i));
        }
    }

    /// CPU seconds of one run.
    double Run(Renderer& r) const {
        kavo::rhi::RtScene& rt = *r.rtScene;
        const std::uint64_t blas = r.rtScene->BLAS(0).deviceAddress;
        const kavo::rhi::RTTextureSlots defaults{};
        const std::array<std::int32_t, 4> none{-1, -1, -1, -1};
        const double start = ThreadCpuSeconds();
        std::array<VkAccelerationStructureInstanceKHR, kavo::rhi::kMaxTLASInstances> instances{};
        std::array<kavo::rhi::RTInstanceMaterial, kavo::rhi::kMaxTLASInstances> materials{};
        for (std::uint32_t i = 0; i < kEntities; ++i) {
            instances[i] = kavo::rhi::MakeTLASInstance(transforms[i].GetLocalMatrix(), 0, blas);
            materials[i] = kavo::rhi::MakeRTInstanceMaterial(&params[i], none, defaults, r.settings);
        }
        rt.InstanceBuffer(0)->UpdateData(instances.data(), kEntities * sizeof(instances[0]), 0);
        rt.MaterialBuffer(0)->UpdateData(materials.data(), kEntities * sizeof(materials[0]), 0);
        benchmark::ClobberMemory();
        return ThreadCpuSeconds() - start;
    }
};

void BM_GatherTLASReference(benchmark::State& state) {
    Renderer* r = ReadyRenderer(state);
    if (r == nullptr) {
        return;
    }
    const Reference reference;
    state.counters["cpu_us"] = ReportedSecondsPerRun(state, [&] { return reference.Run(*r); }) * 1e6;
}
BENCHMARK(BM_GatherTLASReference)->Unit(benchmark::kMicrosecond);

void BM_GatherTLAS(benchmark::State& state) {
    Renderer* r = ReadyRenderer(state);
    if (r == nullptr) {
        return;
    }
    kavo::core::World world;
    FillWorld(world);
    const Reference reference;
    kavo::rhi::vulkan::VulkanCommandBuffer& commands = *r->frameSlots.commandBuffers[0];
    r->frameIndex = 0;
    double cpu = 0.0;
    double referenceCpu = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        referenceCpu += reference.Run(*r);
        // The frame's command buffer is begun by BeginFrame, outside BuildTLAS.
        commands.Begin();
        r->frameSlots.recording = true;
        const double start = ThreadCpuSeconds();
        r->BuildTLAS(world);
        cpu += ThreadCpuSeconds() - start;
        ++runs;
        r->frameSlots.recording = false;
        commands.End();
        if (r->rtScene->InstanceCount() != kEntities) {
            state.SkipWithError("the gather did not take every entity");
            return;
        }
    }
    const double perRun = runs > 0 ? cpu / static_cast<double>(runs) : 0.0;
    state.counters["cpu_us"] = perRun * 1e6;
    state.counters["reference_cpu_us"] = runs > 0 ? referenceCpu / static_cast<double>(runs) * 1e6 : 0.0;
    if (referenceCpu > 0.0) {
        state.counters["ratio"] = cpu / referenceCpu;
    }
}
BENCHMARK(BM_GatherTLAS)->Unit(benchmark::kMicrosecond);

void BM_TLASBuildGPU(benchmark::State& state) {
    Renderer* r = ReadyRenderer(state);
    if (r == nullptr) {
        return;
    }
    kavo::rhi::vulkan::VulkanDevice& device = *r->device;
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(device.GetPhysicalDevice(), &properties);
    auto fence = device.CreateFence(false);
    if (properties.limits.timestampComputeAndGraphics != VK_TRUE || !fence) {
        state.SkipWithError("no timestamps");
        return;
    }
    const kavo::bench::GpuTimestampPair timestamps(device.GetDevice());
    if (!timestamps.Ready()) {
        state.SkipWithError("no timestamps");
        return;
    }
    kavo::core::World world;
    FillWorld(world);
    kavo::rhi::vulkan::VulkanCommandBuffer& commands = *r->frameSlots.commandBuffers[0];
    r->frameIndex = 0;
    double gpuMs = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        commands.Begin();
        const VkCommandBuffer cmd = commands.GetHandle();
        timestamps.Begin(cmd);
        r->frameSlots.recording = true;
        r->BuildTLAS(world);
        r->frameSlots.recording = false;
        timestamps.End(cmd);
        commands.End();
        device.Submit(commands, fence.get());
        fence->Wait(10'000'000'000ull);
        fence->Reset();
        double ms = 0.0;
        (void)timestamps.ReadMs(properties.limits.timestampPeriod, ms);
        gpuMs += ms;
        ++runs;
    }
    state.counters["gpu_ms"] = runs > 0 ? gpuMs / static_cast<double>(runs) : 0.0;
}
BENCHMARK(BM_TLASBuildGPU)->Unit(benchmark::kMillisecond);

constexpr unsigned kWindowWidth = 1280;
constexpr unsigned kWindowHeight = 720;

Renderer* WindowedRenderer(benchmark::State& state) {
    auto* rig = kavo::bench::SharedRig<kavo::bench::WindowedRendererRig>(
        state, "ray-traced AO and shadows in a window", [](kavo::bench::WindowedRendererRig& r) {
            if (!r.Start("bench raytracing", kWindowWidth, kWindowHeight)) {
                return false;
            }
            // Every traced effect the benchmarks switch on, made as by the
            // first frame that switches it on; AO and shadows must come up.
            for (const kavo::rhi::OptionalFeature feature : kavo::rhi::kOptionalFeatures) {
                if (feature != kavo::rhi::OptionalFeature::PathTracer) {
                    (void)r.renderer->CreateOptionalFeature(feature);
                }
            }
            return r.renderer->rtVisibility->AO().ready && r.renderer->rtVisibility->Shadows().ready;
        });
    return rig != nullptr ? rig->renderer.get() : nullptr;
}

/// The scene of the windowed benchmarks: the cube grid on a ground that is a
/// slab of the cube mesh, seen from above and behind at the window's aspect.
struct SlabScene {
    kavo::core::World world;
    const glm::vec3 eye{0.0f, 14.0f, -24.0f};
    const glm::mat4 viewProj =
        kavo::rhi::MakeCameraProjection(60.0f, static_cast<float>(kWindowWidth), static_cast<float>(kWindowHeight)) *
        glm::lookAtLH(eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));

    SlabScene() {
        kavo::bench::AddCubeGrid(world, {.mesh = 0, .position = {0.0f, -0.25f, 0.0f}, .scale = {40.0f, 0.5f, 40.0f}},
                                 true);
    }

    /// One frame of the scene, drawn by `r`.
    void Frame(Renderer& r) {
        r.BeginFrame();
        r.DrawScene(world, viewProj, eye, kavo::EntityID{});
        r.EndFrame();
    }
};

/// The windowed renderer, or null with the benchmark skipped when it cannot
/// time its passes (no timestamp queries).
Renderer* TimedWindowedRenderer(benchmark::State& state) {
    Renderer* r = WindowedRenderer(state);
    if (r != nullptr && !r->profiler->TimestampsUsable()) {
        state.SkipWithError("no timestamp queries");
        return nullptr;
    }
    return r;
}

float ZoneMs(const Renderer& r, const char* name) {
    for (const kavo::rhi::GPUProfileRow& row : r.profiler->Rows()) {
        if (row.name == name) {
            return row.last;
        }
    }
    return -1.0f;
}

/// GPU milliseconds of the three a-trous passes over the renderer's GI
/// image, recorded alone between two timestamps (mean of `runs`); the GI
/// image and the normals are moved to the layouts the passes expect and
/// back. Negative when the denoiser or timestamps are missing.
double DenoisePassesMs(Renderer& r, int runs) {
    const kavo::rhi::RTGIEffect& gi = r.rtGI->Effect();
    kavo::rhi::vulkan::VulkanDevice& device = *r.device;
    if (!gi.denoiser.ready || gi.image.image.image == VK_NULL_HANDLE || r.vk->normal.image == VK_NULL_HANDLE) {
        return -1.0;
    }
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(device.GetPhysicalDevice(), &properties);
    const kavo::bench::GpuTimestampPair timestamps(device.GetDevice());
    if (!timestamps.Ready()) {
        return -1.0;
    }
    device.WaitIdle();
    double sum = 0.0;
    for (int i = 0; i < runs; ++i) {
        kavo::rhi::vulkan::OneTimeSubmit oneShot(device);
        const VkCommandBuffer cmd = oneShot.Get();
        const kavo::rhi::ImageLayoutTransition image(gi.image.image.image, cmd);
        const kavo::rhi::ImageLayoutTransition normals(r.vk->normal.image, cmd);
        image.Record(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_SHADER_READ_BIT,
                     VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                     VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        normals.Record(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                       VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                       VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        timestamps.Begin(cmd);
        kavo::rhi::RecordRTGIDenoise(cmd, gi.denoiser, gi.image.size.width, gi.image.size.height, 0);
        timestamps.End(cmd);
        image.Record(VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                     VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                     VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        normals.Record(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                       VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        oneShot.SubmitAndWait();
        double ms = 0.0;
        (void)timestamps.ReadMs(properties.limits.timestampPeriod, ms);
        sum += ms;
    }
    return sum / runs;
}

void BM_RTZones(benchmark::State& state) {
    Renderer* r = TimedWindowedRenderer(state);
    if (r == nullptr) {
        return;
    }
    const float scale = static_cast<float>(state.range(0)) / static_cast<float>(kWindowWidth);
    // Both effects traced whatever start-up chose for this device.
    r->settings.rtAo = true;
    r->settings.rtShadows = true;
    r->settings.renderScale = scale;
    r->settings.rtReflections = true;
    r->settings.rtRefraction = false;
    r->settings.rtGi = true;
    r->settings.rtGiDenoise = true;
    r->Resize(kWindowWidth, kWindowHeight);
    SlabScene scene;
    const auto frame = [&] { scene.Frame(*r); };
    // Two frames in flight: a frame's timestamps are read two frames later.
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    double aoSum = 0.0;
    double shadowSum = 0.0;
    double reflectionSum = 0.0;
    double giSum = 0.0;
    std::int64_t samples = 0;
    for (auto _ : state) {
        frame();
        const float ao = ZoneMs(*r, "RT-AO");
        const float shadows = ZoneMs(*r, "RT-Shadows");
        if (ao < 0.0f || shadows < 0.0f) {
            state.SkipWithError("no \"RT-AO\" or \"RT-Shadows\" timings");
            break;
        }
        state.SetIterationTime((static_cast<double>(ao) + static_cast<double>(shadows)) * 1e-3);
        aoSum += ao;
        shadowSum += shadows;
        reflectionSum += std::max(ZoneMs(*r, "RT-Reflections"), 0.0f);
        giSum += std::max(ZoneMs(*r, "RT-GI"), 0.0f);
        ++samples;
    }
    // Refraction shares the zone: a few frames of it after the timed loop.
    double refractionSum = 0.0;
    int refractionSamples = 0;
    if (samples > 0 && r->rtReflections->Effect().refractionReady) {
        r->settings.rtRefraction = true;
        for (int i = 0; i < 8; ++i) {
            frame();
            if (i >= 2) {  // the timestamps lag two frames
                refractionSum += std::max(ZoneMs(*r, "RT-Reflections"), 0.0f);
                ++refractionSamples;
            }
        }
        r->settings.rtRefraction = false;
    }
    r->device->WaitIdle();
    if (samples > 0) {
        state.counters["ao_ms"] = aoSum / static_cast<double>(samples);
        state.counters["shadows_ms"] = shadowSum / static_cast<double>(samples);
        state.counters["reflections_ms"] = reflectionSum / static_cast<double>(samples);
        state.counters["gi_ms"] = giSum / static_cast<double>(samples);
        const double denoise = DenoisePassesMs(*r, 4);
        if (denoise >= 0.0) {
            state.counters["denoise_ms"] = denoise;
        }
        if (refractionSamples > 0) {
            state.counters["refraction_ms"] = refractionSum / refractionSamples;
        }
        state.counters["render_width"] = static_cast<double>(r->renderWidth);
        state.counters["render_height"] = static_cast<double>(r->renderHeight);
    }
}
BENCHMARK(BM_RTZones)->Arg(320)->Arg(1280)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DDGIvsRTGI(benchmark::State& state) {
    Renderer* r = TimedWindowedRenderer(state);
    if (r == nullptr) {
        return;
    }
    if (!r->rtGI->Effect().ready || !r->rtGI->Effect().denoiser.ready || !r->ddgi->Ready()) {
        state.SkipWithError("no ready RT GI with its denoiser and probe volume");
        return;
    }
    kavo::core::ConsoleSystem& console = kavo::core::ConsoleSystem::Get();
    // Only the zone under test traces; 640x360 from the 1280x720 window.
    r->settings.rtAo = false;
    r->settings.rtShadows = false;
    r->settings.rtReflections = false;
    r->settings.rtRefraction = false;
    r->settings.rtGi = true;
    r->settings.rtGiDenoise = true;
    r->settings.renderScale = 0.5f;
    r->Resize(kWindowWidth, kWindowHeight);
    SlabScene scene;
    // A phase of frames with one source of GI; the timestamps lag two frames,
    // so the last two frames' zones are the phase's.
    const auto phase = [&](bool ddgi) {
        console.Execute(ddgi ? "r.ddgi 1" : "r.ddgi 0");
        double sum = 0.0;
        int samples = 0;
        for (int i = 0; i < 4; ++i) {
            scene.Frame(*r);
            if (i >= 2) {
                const float ms = ZoneMs(*r, "RT-GI");
                if (ms >= 0.0f) {
                    sum += ms;
                    ++samples;
                }
            }
        }
        return samples > 0 ? sum / samples : -1.0;
    };
    (void)phase(true);
    double ddgiSum = 0.0;
    double rtgiSum = 0.0;
    std::int64_t samples = 0;
    for (auto _ : state) {
        const double ddgi = phase(true);
        const double rtgi = phase(false);
        if (ddgi < 0.0 || rtgi < 0.0) {
            state.SkipWithError("no \"RT-GI\" timings");
            break;
        }
        state.SetIterationTime(ddgi * 1e-3);
        ddgiSum += ddgi;
        rtgiSum += rtgi;
        ++samples;
    }
    console.Execute("r.ddgi 0");
    r->device->WaitIdle();
    if (samples > 0) {
        state.counters["ddgi_ms"] = ddgiSum / static_cast<double>(samples);
        state.counters["rtgi_ms"] = rtgiSum / static_cast<double>(samples);
        state.counters["ratio"] = ddgiSum / rtgiSum;
        state.counters["render_width"] = static_cast<double>(r->renderWidth);
        state.counters["render_height"] = static_cast<double>(r->renderHeight);
    }
}
BENCHMARK(BM_DDGIvsRTGI)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
