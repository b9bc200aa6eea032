// CPU cost of the renderer's frame as the instance count grows, with the
// static batch culled on the GPU:
// - the whole frame (recording and submission) for 1 and 4096 cube
//   instances, with the sun casting shadows and without; each 4096 run
//   reports `ratio` = its CPU time per frame / the 1-instance frame's;
// - BM_GatherStaticBatch: collection, placement and upload of 4096 entities,
//   against a reference that writes the same candidate bytes from a plain
//   array of the same transforms into the same mapped buffer;
// - BM_CascadeCasters: recording the cascade pass's casters (4096 entities,
//   4 cascades, 16384 draws), against a reference that records the same
//   number of push-constant and indexed-draw pairs into a command buffer.

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/rigs/thread_cpu_time.h"
#include "bench/rigs/windowed_renderer_rig.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/static_batch_recorder.h"
#include "engine/rhi/private/shadows/shadow_casters.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"

namespace {

using kavo::rhi::Renderer;

constexpr int kManyInstances = 4096;
constexpr std::uint32_t kCascades = 4;

using kavo::bench::CpuSecondsPerRun;

/// Reports a reference's CPU time and keeps it for the measured side.
void ReportReference(benchmark::State& state, double perRun, double& reference) {
    reference = perRun;
    state.counters["cpu_us"] = perRun * 1e6;
}

/// Reports the measured side's CPU time and its ratio to the reference.
void ReportAgainstReference(benchmark::State& state, double perRun, double reference) {
    state.counters["cpu_us"] = perRun * 1e6;
    if (reference > 0.0) {
        state.counters["ratio"] = perRun / reference;
    }
}

Renderer* ReadyRenderer(benchmark::State& state) {
    auto* rig = kavo::bench::SharedRig<kavo::bench::WindowedRendererRig>(
        state, "GPU culling (no Vulkan device or surface)", [](kavo::bench::WindowedRendererRig& r) {
            return r.Start("bench culling", 320, 240) && r.renderer->settings.gpuCull;
        });
    return rig != nullptr ? rig->renderer.get() : nullptr;
}

/// The transform of instance i: a 64-wide grid of small cubes in front of the camera.
kavo::Transform InstanceTransform(int i) {
    kavo::Transform transform;
    transform.position =
        glm::vec3(static_cast<float>(i % 64) * 0.3f - 9.6f, static_cast<float>(i / 64) * 0.3f - 9.6f, 10.0f);
    transform.scale = glm::vec3(0.1f);
    return transform;
}

void FillWorld(kavo::core::World& world, int instances) {
    for (int i = 0; i < instances; ++i) {
        const kavo::EntityID entity = world.CreateEntity();
        world.AddComponent(entity, InstanceTransform(i));
        world.AddComponent(entity, kavo::core::MeshComponent{0, 0, true, false});
    }
}

const glm::vec3 kEye(0.0f, 0.0f, -5.0f);

glm::mat4 CameraViewProj() {
    return kavo::rhi::MakeCameraProjection(60.0f, 320.0f, 240.0f) *
           glm::lookAtLH(kEye, glm::vec3(0.0f, 0.0f, 10.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}

constexpr int kWarmUpFrames = 8;

/// One whole frame per iteration; the 1-instance run of the same kind is the
/// reference of the 4096 run.
void RunFrames(benchmark::State& state, bool shadows, double& singleInstanceCpu) {
    Renderer* r = ReadyRenderer(state);
    if (r == nullptr) {
        return;
    }
    const int instances = static_cast<int>(state.range(0));
    kavo::core::World world;
    FillWorld(world, instances);
    const glm::mat4 viewProj = CameraViewProj();
    const auto frame = [&] {
        r->BeginFrame();
        r->sunCastsShadows = shadows;
        r->DrawScene(world, viewProj, kEye, kavo::EntityID{});
        r->EndFrame();
    };
    // The first frames of a world pay once (buffers grow, pages fault in);
    // the 4,096 run does a tenth of the 1-instance run's frames, so
    // untimed frames first keep that from inflating its ratio.
    for (int i = 0; i < kWarmUpFrames; ++i) {
        frame();
    }
    const double perFrame = CpuSecondsPerRun(state, 1, [&] { frame(); });
    r->device->WaitIdle();
    if (instances == 1) {
        singleInstanceCpu = perFrame;
    } else if (singleInstanceCpu > 0.0) {
        state.counters["ratio"] = perFrame / singleInstanceCpu;
    }
    state.counters["cpu_ms_per_frame"] = perFrame * 1e3;
}

double g_singleFrameShadows = 0.0;
double g_singleFrameNoShadows = 0.0;

void BM_GpuCulledFrame(benchmark::State& state) {
    RunFrames(state, true, g_singleFrameShadows);
}
BENCHMARK(BM_GpuCulledFrame)->Arg(1)->Arg(kManyInstances)->Unit(benchmark::kMicrosecond);

void BM_GpuCulledFrameNoShadows(benchmark::State& state) {
    RunFrames(state, false, g_singleFrameNoShadows);
}
BENCHMARK(BM_GpuCulledFrameNoShadows)->Arg(1)->Arg(kManyInstances)->Unit(benchmark::kMicrosecond);

// --- Gather -------------------------------------------------------------------

double g_gatherReference = 0.0;

// The same candidate bytes, written straight from a plain array of the same
// transforms into the same mapped buffer.
void BM_GatherStaticBatchReference(benchmark::State& state) {
    Renderer* r = ReadyRenderer(state);
    if (r == nullptr) {
        return;
    }
    r->device->WaitIdle();
    std::vector<kavo::Transform> transforms;
    for (int i = 0; i < kManyInstances; ++i) {
        transforms.push_back(InstanceTransform(i));
    }
    kavo::rhi::vulkan::VulkanBuffer& buffer = *r->sceneBuffers[r->frameIndex].cullCandidates;
    auto* mapped = static_cast<kavo::rhi::Candidate*>(buffer.Map());
    glm::vec3 lo;
    glm::vec3 hi;
    r->GetMeshBounds(0, lo, hi);
    const std::uint32_t textureSlot = static_cast<std::uint32_t>(std::max(0, r->GetTextureBindlessSlot(0)));
    const double perRun = CpuSecondsPerRun(state, 1, [&] {
        for (std::size_t i = 0; i < transforms.size(); ++i) {
            kavo::rhi::Candidate& c = mapped[i];
            c.instance = kavo::rhi::InstanceData{};
            c.instance.model = transforms[i].GetLocalMatrix();
            c.instance.textureSlot = textureSlot;
            c.aabbMin = glm::vec4(lo, 0.0f);
            c.aabbMax = glm::vec4(hi, 0.0f);
        }
        benchmark::ClobberMemory();
    });
    ReportReference(state, perRun, g_gatherReference);
}
BENCHMARK(BM_GatherStaticBatchReference)->Unit(benchmark::kMicrosecond);

void BM_GatherStaticBatch(benchmark::State& state) {
    Renderer* r = ReadyRenderer(state);
    if (r == nullptr) {
        return;
    }
    r->device->WaitIdle();
    kavo::core::World world;
    FillWorld(world, kManyInstances);
    r->lastViewProj = CameraViewProj();
    const double perRun = CpuSecondsPerRun(state, 1, [&] {
        const kavo::rhi::GatheredStaticBatch gathered = kavo::rhi::GatherStaticBatch(*r, world);
        benchmark::DoNotOptimize(gathered.batch.total);
    });
    ReportAgainstReference(state, perRun, g_gatherReference);
}
BENCHMARK(BM_GatherStaticBatch)->Unit(benchmark::kMicrosecond);

// --- Cascade casters -------------------------------------------------------------

double g_castersReference = 0.0;

// What both sides record with. Both also hold the same world and caster
// list, though the reference does not read them: the driver allocates every
// recorded command, so both sides record with the same heap underneath.
struct CasterRig {
    std::unique_ptr<kavo::rhi::vulkan::VulkanCommandBuffer> commands;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    kavo::core::World world;
    std::vector<kavo::rhi::ShadowCaster> casters;
};

bool MakeCasterRig(Renderer& r, CasterRig& rig) {
    rig.commands = r.device->CreateCommandBuffer();
    const auto* pipeline = static_cast<const kavo::rhi::vulkan::VulkanPipelineBase*>(r.shadows->Pipeline());
    if (!rig.commands || pipeline == nullptr) {
        return false;
    }
    rig.pipeline = pipeline->GetPipeline();
    rig.layout = pipeline->GetLayout();
    return true;
}

// The renderer and the rig both caster benchmarks record with, its world
// filled; null, and the benchmark skipped, without them.
Renderer* ReadyCasterRig(benchmark::State& state, CasterRig& rig) {
    Renderer* r = ReadyRenderer(state);
    if (r == nullptr || !MakeCasterRig(*r, rig)) {
        state.SkipWithError("no shadow pipeline");
        return nullptr;
    }
    FillWorld(rig.world, kManyInstances);
    return r;
}

// The same number of push-constant and indexed-draw pairs, recorded with the
// cube's buffers bound once.
void BM_CascadeCastersReference(benchmark::State& state) {
    CasterRig rig;
    Renderer* r = ReadyCasterRig(state, rig);
    if (r == nullptr) {
        return;
    }
    // The measured side's caster list, made once and not read.
    (void)kavo::rhi::CollectShadowCasters(rig.world, r->shadows->CasterMeshes(), rig.casters);
    const kavo::rhi::MeshSlot& cube = r->meshes->Slots()[0];
    const VkBuffer vertex = cube.vertexBuffer->GetHandle();
    const VkBuffer index = cube.indexBuffer->GetHandle();
    struct Push {
        glm::mat4 mvp{1.0f};
        glm::vec4 pad{0.0f};
    } push;
    const double perRun = CpuSecondsPerRun(state, 1, [&] {
        rig.commands->Begin();
        const VkCommandBuffer cmd = rig.commands->GetHandle();
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, rig.pipeline);
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(cmd, 0, 1, &vertex, &offset);
        vkCmdBindIndexBuffer(cmd, index, 0, VK_INDEX_TYPE_UINT32);
        for (std::uint32_t cascade = 0; cascade < kCascades; ++cascade) {
            for (int i = 0; i < kManyInstances; ++i) {
                vkCmdPushConstants(cmd, rig.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                   sizeof(push), &push);
                vkCmdDrawIndexed(cmd, cube.indexCount, 1, 0, 0, 0);
            }
        }
        rig.commands->End();
    });
    ReportReference(state, perRun, g_castersReference);
}
BENCHMARK(BM_CascadeCastersReference)->Unit(benchmark::kMicrosecond);

// The cascade pass's caster work: one walk of the world, then every caster
// into each of the four cascades.
void BM_CascadeCasters(benchmark::State& state) {
    CasterRig rig;
    Renderer* r = ReadyCasterRig(state, rig);
    if (r == nullptr) {
        return;
    }
    const glm::mat4 lightViewProj = glm::orthoLH_ZO(-20.0f, 20.0f, -20.0f, 20.0f, 0.0f, 100.0f);
    const double perRun = CpuSecondsPerRun(state, 1, [&] {
        rig.commands->Begin();
        const VkCommandBuffer cmd = rig.commands->GetHandle();
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, rig.pipeline);
        (void)kavo::rhi::CollectShadowCasters(rig.world, r->shadows->CasterMeshes(), rig.casters);
        for (std::uint32_t cascade = 0; cascade < kCascades; ++cascade) {
            kavo::rhi::RecordShadowCasters(cmd, rig.layout, lightViewProj, rig.casters);
        }
        rig.commands->End();
    });
    ReportAgainstReference(state, perRun, g_castersReference);
}
BENCHMARK(BM_CascadeCasters)->Unit(benchmark::kMicrosecond);

}  // namespace
