// CPU cost of the distance-field GI's per-frame work:
// - BM_GlobalSDFGather: the global volume's gather of at most 256 entity
//   records (inverse local matrix and mesh slot) from a World of 10,000
//   visible mesh entities, against a reference that writes the same 256
//   records from plain arrays of the same transforms and mesh slots with the
//   same arithmetic; `ratio` = the gather's CPU time / the reference's, both
//   timed in turn in the same loop so that both see the same machine load
//   (BM_GlobalSDFGatherReference times the reference alone). The records of
//   both sides must match, so the ratio is what the World's walk adds to the
//   records themselves.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "bench/rigs/thread_cpu_time.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/sdf/global_sdf_gather.h"

namespace {

using kavo::rhi::AuroraEntity;

constexpr std::uint32_t kEntities = 10000;
// Runs of each side per reading of the clock: the shorter side takes well
// under a microsecond, about what reading the thread's CPU time costs.
constexpr int kGatherRepeat = 64;

using kavo::bench::ThreadCpuSeconds;

std::unique_ptr<kavo::core::World> MakeWorld() {
    auto world = std::make_unique<kavo::core::World>();
    for (std::uint32_t i = 0; i < kEntities; ++i) {
        const kavo::EntityID e = world->CreateEntity();
        kavo::Transform t;
        t.position = glm::vec3(static_cast<float>(i % 100) * 0.3f - 15.0f, 0.0f, static_cast<float>(i / 100) * 0.3f - 15.0f);
        t.rotation = glm::quat(0.9f, 0.0f, 0.43589f, 0.0f);
        t.scale = glm::vec3(1.0f + static_cast<float>(i % 3) * 0.25f);
        world->AddComponent(e, t);
        world->AddComponent(e, kavo::core::MeshComponent{i % 569, 0, true, true});
    }
    return world;
}

// The World's contents as plain arrays, in the World's iteration order.
struct PlainScene {
    std::vector<kavo::Transform> transforms;
    std::vector<kavo::core::MeshComponent> meshes;
};

PlainScene MakePlainScene(kavo::core::World& world) {
    PlainScene scene;
    world.ForEach<kavo::Transform, kavo::core::MeshComponent>([&](kavo::Transform& t, kavo::core::MeshComponent& m) {
        scene.transforms.push_back(t);
        scene.meshes.push_back(m);
    });
    return scene;
}

// The reference: the same records from the plain arrays, written out by hand
// (the inverse of T x R x S for a unit quaternion, as the gather takes it).
std::uint32_t GatherFromArrays(const PlainScene& scene, std::span<AuroraEntity> out) {
    std::uint32_t count = 0;
    const std::size_t n = scene.meshes.size();
    for (std::size_t i = 0; i < n && count < out.size(); ++i) {
        const kavo::core::MeshComponent& mesh = scene.meshes[i];
        if (!mesh.visible || mesh.meshID >= 569) {
            continue;
        }
        const kavo::Transform& t = scene.transforms[i];
        const float x = t.rotation.x;
        const float y = t.rotation.y;
        const float z = t.rotation.z;
        const float w = t.rotation.w;
        const glm::vec3 inv(1.0f / t.scale.x, 1.0f / t.scale.y, 1.0f / t.scale.z);
        glm::mat3 r;
        r[0] = glm::vec3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y)) * inv;
        r[1] = glm::vec3(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x)) * inv;
        r[2] = glm::vec3(2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y)) * inv;
        glm::mat4 m(r);
        m[3] = glm::vec4(-(r * t.position), 1.0f);
        out[count++] = AuroraEntity{m, glm::uvec4(mesh.meshID, 0u, 0u, 0u)};
    }
    return count;
}

bool SameRecords(std::span<const AuroraEntity> a, std::span<const AuroraEntity> b) {
    return std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

/// The engine's CPU seconds over the reference's as `ratio` (0 without a
/// reference time), and each side's microseconds per run under its name.
void ReportCpuRatio(benchmark::State& state, double oursSeconds, double referenceSeconds, double runs,
                    const char* oursName, const char* referenceName) {
    state.counters["ratio"] = referenceSeconds > 0.0 ? oursSeconds / referenceSeconds : 0.0;
    state.counters[oursName] = benchmark::Counter(oursSeconds * 1e6 / runs);
    state.counters[referenceName] = benchmark::Counter(referenceSeconds * 1e6 / runs);
}

void BM_GlobalSDFGather(benchmark::State& state) {
    auto world = MakeWorld();
    const PlainScene plain = MakePlainScene(*world);
    alignas(64) static std::array<AuroraEntity, kavo::rhi::kGlobalSdfMaxEntities> records{};
    alignas(64) static std::array<AuroraEntity, kavo::rhi::kGlobalSdfMaxEntities> reference{};
    double gatherSeconds = 0.0;
    double referenceSeconds = 0.0;
    std::uint32_t count = 0;
    std::uint32_t written = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        for (int i = 0; i < kGatherRepeat; ++i) {
            count = kavo::rhi::GatherAuroraEntities(*world, records);
            benchmark::DoNotOptimize(count);
            benchmark::ClobberMemory();
        }
        const double t1 = ThreadCpuSeconds();
        for (int i = 0; i < kGatherRepeat; ++i) {
            written = GatherFromArrays(plain, reference);
            benchmark::DoNotOptimize(written);
            benchmark::ClobberMemory();
        }
        const double t2 = ThreadCpuSeconds();
        gatherSeconds += t1 - t0;
        referenceSeconds += t2 - t1;
        if (count != kavo::rhi::kGlobalSdfMaxEntities || written != count || !SameRecords(records, reference)) {
            state.SkipWithError("the gather and the reference did not write the same 256 records");
            break;
        }
    }
    const double runs = static_cast<double>(state.iterations()) * kGatherRepeat;
    ReportCpuRatio(state, gatherSeconds, referenceSeconds, runs, "gather_us", "reference_us");
}
BENCHMARK(BM_GlobalSDFGather);

void BM_GlobalSDFGatherReference(benchmark::State& state) {
    auto world = MakeWorld();
    const PlainScene plain = MakePlainScene(*world);
    alignas(64) static std::array<AuroraEntity, kavo::rhi::kGlobalSdfMaxEntities> reference{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(GatherFromArrays(plain, reference));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GlobalSDFGatherReference);

}  // namespace

// The screen probes through a renderer at 1280x720 (an 80 x 45 probe grid):
// - BM_ProbeDispatchRecord: the CPU time to record the probe and upsample
//   dispatches with their barriers through the renderer, against direct
//   Vulkan calls recording the same barriers, binds, push blocks and
//   dispatches with everything prepared beforehand; `ratio` = ours / direct,
//   both timed in turn in the same loop. Nothing is submitted.
// - BM_AuroraProbesGPU: the GPU time of the "AuroraProbes" zone (probe pass
//   and upsample) over whole frames, read from the renderer's own GPU
//   profiler (`gpu_ms`).

#include <SDL.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "bench/rigs/fullscreen_pass_recording.h"
#include "bench/rigs/gpu_zone_mean.h"
#include "bench/rigs/windowed_renderer_rig.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/screen_probes/screen_probe_grid.h"
#include "engine/rhi/private/screen_probes/screen_probes.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/renderer.h"

namespace {

using kavo::rhi::Renderer;

constexpr unsigned kProbeWidth = 1280;
constexpr unsigned kProbeHeight = 720;
// Recordings per reading of the clock: one is a few microseconds, close to
// the cost of reading the thread's CPU time.
constexpr int kRecordRepeat = 64;
const glm::vec3 kProbeEye(0.0f, 6.0f, -10.0f);

Renderer* ProbeRenderer(benchmark::State& state) {
    auto* rig = kavo::bench::SharedRig<kavo::bench::WindowedRendererRig>(
        state, "the screen-probe passes (no Vulkan device or surface)", [](kavo::bench::WindowedRendererRig& r) {
            if (!r.Start("bench gi", kProbeWidth, kProbeHeight)) {
                return false;
            }
            const kavo::rhi::ScreenProbes& sp = *r.renderer->screenProbes;
            return sp.ProbePipeline() && sp.UpsamplePipeline() && sp.ProbeSet(0) != VK_NULL_HANDLE;
        });
    if (rig == nullptr) {
        return nullptr;
    }
    // Both passes timed here, whatever start-up chose for the device.
    rig->renderer->settings.auroraProbes = true;
    rig->renderer->settings.auroraUpsample = true;
    return rig->renderer.get();
}

glm::mat4 ProbeViewProj() {
    const glm::mat4 view = glm::lookAtLH(kProbeEye, glm::vec3(0.0f, 0.0f, 4.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    return kavo::rhi::MakeCameraProjection(60.0f, static_cast<float>(kProbeWidth), static_cast<float>(kProbeHeight)) *
           view;
}

// One pass recorded by hand: barrier in, bind, push, dispatch, barrier out.
void RecordDirect(VkCommandBuffer cmd, VkImage image, VkPipeline pipeline, VkPipelineLayout layout,
                  VkDescriptorSet set, const void* push, std::uint32_t pushBytes, std::uint32_t groupsX,
                  std::uint32_t groupsY, VkAccessFlags inAccess) {
    constexpr VkPipelineStageFlags kReaders = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    kavo::bench::ImageBarrier(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                              VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_SHADER_READ_BIT, inAccess, kReaders,
                              VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0, nullptr);
    vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, pushBytes, push);
    vkCmdDispatch(cmd, groupsX, groupsY, 1);
    kavo::bench::ImageBarrier(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_GENERAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                              VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, kReaders);
}

void BM_ProbeDispatchRecord(benchmark::State& state) {
    Renderer* r = ProbeRenderer(state);
    if (r == nullptr) {
        return;
    }
    r->device->WaitIdle();
    r->frameIndex = 0;
    r->currentViewProj = ProbeViewProj();
    r->lastCameraPosition = kProbeEye;
    const kavo::rhi::ScreenProbes& sp = *r->screenProbes;
    kavo::rhi::vulkan::VulkanCommandBuffer& commands = *r->frameSlots.commandBuffers[0];
    const VkCommandBuffer cmd = commands.GetHandle();

    // The direct side's inputs, made once.
    kavo::rhi::ScreenProbeInputs inputs;
    inputs.cameraPos = kProbeEye;
    inputs.viewProj = ProbeViewProj();
    inputs.grid = {sp.GridWidth(), sp.GridHeight()};
    inputs.renderWidth = kProbeWidth;
    inputs.renderHeight = kProbeHeight;
    const kavo::rhi::ScreenProbePushData probePush = kavo::rhi::MakeScreenProbePush(inputs);
    const kavo::rhi::ProbeUpsamplePushData upsamplePush =
        kavo::rhi::MakeProbeUpsamplePush(kProbeWidth, kProbeHeight, inputs.grid, 1.0f);
    const VkPipeline probePipeline = sp.ProbePipeline()->GetPipeline();
    const VkPipelineLayout probeLayout = sp.ProbePipeline()->GetLayout();
    const VkPipeline upsamplePipeline = sp.UpsamplePipeline()->GetPipeline();
    const VkPipelineLayout upsampleLayout = sp.UpsamplePipeline()->GetLayout();
    const std::uint32_t probeGroupsX = kavo::rhi::ScreenProbeGroups(sp.GridWidth());
    const std::uint32_t probeGroupsY = kavo::rhi::ScreenProbeGroups(sp.GridHeight());
    const std::uint32_t upGroupsX = kavo::rhi::ScreenProbeGroups(kProbeWidth);
    const std::uint32_t upGroupsY = kavo::rhi::ScreenProbeGroups(kProbeHeight);

    double oursSeconds = 0.0;
    double directSeconds = 0.0;
    for (auto _ : state) {
        commands.Begin();
        const double t0 = ThreadCpuSeconds();
        for (int i = 0; i < kRecordRepeat; ++i) {
            r->DispatchAuroraScreenProbes();
            r->DispatchAuroraProbeUpsample();
        }
        const double t1 = ThreadCpuSeconds();
        for (int i = 0; i < kRecordRepeat; ++i) {
            RecordDirect(cmd, sp.Probe().image, probePipeline, probeLayout, sp.ProbeSet(0), &probePush,
                         sizeof(probePush), probeGroupsX, probeGroupsY,
                         VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
            RecordDirect(cmd, sp.Upsample().image, upsamplePipeline, upsampleLayout, sp.UpsampleSet(), &upsamplePush,
                         sizeof(upsamplePush), upGroupsX, upGroupsY, VK_ACCESS_SHADER_WRITE_BIT);
        }
        const double t2 = ThreadCpuSeconds();
        commands.End();
        oursSeconds += t1 - t0;
        directSeconds += t2 - t1;
    }
    const double recordings = static_cast<double>(state.iterations()) * kRecordRepeat;
    ReportCpuRatio(state, oursSeconds, directSeconds, recordings, "ours_us", "direct_us");
}
BENCHMARK(BM_ProbeDispatchRecord);

void BM_AuroraProbesGPU(benchmark::State& state) {
    Renderer* r = ProbeRenderer(state);
    if (r == nullptr) {
        return;
    }
    kavo::core::World world;
    const glm::mat4 viewProj = ProbeViewProj();
    r->profiler->History().clear();
    const auto frame = [&] {
        r->BeginFrame();
        r->DrawScene(world, viewProj, kProbeEye, kavo::EntityID{});
        r->EndFrame();
    };
    for (auto _ : state) {
        frame();
    }
    // The zone's timings come back two frames later.
    frame();
    frame();
    r->device->WaitIdle();
    (void)kavo::bench::ReportZoneMean(state, *r, "AuroraProbes");
}
BENCHMARK(BM_AuroraProbesGPU)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
