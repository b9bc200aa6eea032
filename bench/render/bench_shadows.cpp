// Spot and point light shadows through the renderer:
// - BM_SpotShadowCached: the CPU time of the spot pass with 16 static casting
//   spot lights over a World of 4,096 mesh entities, once their tiles are
//   drawn, against a reference that only computes the 16 keys and compares
//   them with the stored ones (`ratio`; static lights should cost no more
//   than telling that they are static);
// - BM_ShadowSpotPointGPU: the GPU time of the "ShadowSpotPoint" zone with
//   four casting point lights at 1280x720, read from the renderer's own GPU
//   profiler (`gpu_ms`), over a ground with 64 cubes;
// - BM_VSMRebindUnchanged: the virtual shadow map's residency rebind when
//   nothing changed, against a reference that compares 1,024 flags
//   (`ratio`; an unchanged residency should cost no more than that). Where
//   the device lists the depth format's sparse blocks under another aspect
//   (lavapipe) the atlas is made sparse for it with those blocks
//   (`forced_sparse` 1) and made again as start-up had it afterwards;
// - BM_VSMPass: the CPU time to record the virtual shadow pass for 4,096
//   entities spread over 400 m, against the cascade pass for the same World
//   (`ratio`; the levels cull, the cascades do not);
// - BM_ShadowVSMGPU: the GPU time of the "ShadowVSM" zone at 1280x720 over
//   the ground with 64 cubes (`gpu_ms`).

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <memory>
#include <vector>

#include "bench/rigs/cube_grid_world.h"
#include "bench/rigs/gpu_zone_mean.h"
#include "bench/rigs/thread_cpu_time.h"
#include "bench/rigs/windowed_renderer_rig.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/shadows/virtual_shadow_map.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "engine/rhi/shadow_slots.h"
#include "tests/common/xvfb_display.h"

namespace {

using kavo::rhi::Renderer;

constexpr int kEntities = 4096;
constexpr int kSpotLights = 16;
constexpr unsigned kWidth = 1280;
constexpr unsigned kHeight = 720;
// Passes per reading of the clock: reading the thread's CPU time is a system
// call, far longer than a cached pass, and would otherwise hide the ratio.
constexpr int kRepeat = 64;

using kavo::bench::CpuSecondsPerRun;
using kavo::bench::PerRun;
using kavo::bench::ThreadCpuSeconds;

Renderer* ReadyRenderer(benchmark::State& state) {
    auto* rig = kavo::bench::SharedRig<kavo::bench::WindowedRendererRig>(
        state, "a shadow pipeline (no Vulkan device or surface)", [](kavo::bench::WindowedRendererRig& r) {
            return r.Start("bench shadows", kWidth, kHeight) && r.renderer->shadows->Pipeline();
        });
    return rig != nullptr ? rig->renderer.get() : nullptr;
}

void FillWorld(kavo::core::World& world) {
    for (int i = 0; i < kEntities; ++i) {
        kavo::Transform transform;
        transform.position = glm::vec3(static_cast<float>(i % 64) * 0.5f - 16.0f, 0.25f,
                                       static_cast<float>(i / 64) * 0.5f - 16.0f);
        transform.scale = glm::vec3(0.2f);
        const kavo::EntityID entity = world.CreateEntity();
        world.AddComponent(entity, transform);
        world.AddComponent(entity, kavo::core::MeshComponent{0, 0, true, false});
    }
}

std::vector<kavo::rhi::SpotLightEntry> SpotLights() {
    std::vector<kavo::rhi::SpotLightEntry> lights;
    for (int i = 0; i < kSpotLights; ++i) {
        kavo::rhi::SpotLightEntry light;
        light.position = glm::vec3(static_cast<float>(i % 4) * 8.0f - 12.0f, 9.0f,
                                   static_cast<float>(i / 4) * 8.0f - 12.0f);
        light.direction = glm::normalize(glm::vec3(0.2f, -1.0f, 0.1f));
        light.intensity = 20.0f;
        light.innerConeAngle = 25.0f;
        light.outerConeAngle = 40.0f;
        light.range = 30.0f;
        light.castShadows = true;
        lights.push_back(light);
    }
    return lights;
}

const glm::vec3 kEye(0.0f, 14.0f, -24.0f);

glm::mat4 CameraViewProj() {
    return kavo::rhi::MakeCameraProjection(60.0f, static_cast<float>(kWidth), static_cast<float>(kHeight)) *
           glm::lookAtLH(kEye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}

double g_keysReference = 0.0;

// What telling "nothing changed" needs at the least: the 16 keys, computed
// and compared with the stored ones.
void BM_SpotShadowCachedReference(benchmark::State& state) {
    const std::vector<kavo::rhi::SpotLightEntry> lights = SpotLights();
    std::array<std::uint64_t, kSpotLights> stored{};
    for (int i = 0; i < kSpotLights; ++i) {
        stored[static_cast<std::size_t>(i)] = kavo::rhi::HashSpotShadowKey(lights[static_cast<std::size_t>(i)]);
    }
    g_keysReference = CpuSecondsPerRun(state, kRepeat, [&] {
        benchmark::DoNotOptimize(lights.data());
        std::uint32_t changed = 0;
        for (int i = 0; i < kSpotLights; ++i) {
            const std::uint64_t key = kavo::rhi::HashSpotShadowKey(lights[static_cast<std::size_t>(i)]);
            changed |= key != stored[static_cast<std::size_t>(i)] ? 1u << i : 0u;
        }
        benchmark::DoNotOptimize(changed);
    });
    state.counters["cpu_us"] = g_keysReference * 1e6;
}
BENCHMARK(BM_SpotShadowCachedReference)->Unit(benchmark::kMicrosecond);

void BM_SpotShadowCached(benchmark::State& state) {
    Renderer* r = ReadyRenderer(state);
    if (r == nullptr) {
        return;
    }
    kavo::core::World world;
    FillWorld(world);
    const glm::mat4 viewProj = CameraViewProj();
    // Real frames draw the sixteen tiles once.
    for (int frame = 0; frame < 3; ++frame) {
        r->BeginFrame();
        r->spotLights = SpotLights();
        r->DrawScene(world, viewProj, kEye, kavo::EntityID{});
        r->EndFrame();
    }
    r->device->WaitIdle();
    const std::array<std::uint64_t, 16> keys = r->shadows->SpotTileHashes();
    if (!r->shadows->SpotAtlasCleared() || keys[kSpotLights - 1] == 0) {
        state.SkipWithError("the spot tiles were not drawn");
        return;
    }
    // The spot pass of a frame whose lights stand still: it decides that
    // every tile is cached and records nothing, so no frame needs to be open.
    const double perRun = CpuSecondsPerRun(state, kRepeat, [&] {
        r->shadows->BeginFrame();
        r->RenderSpotShadowPass(world);
    });
    if (r->shadows->SpotTileHashes() != keys) {
        state.SkipWithError("a cached frame changed the stored keys");
        return;
    }
    state.counters["cpu_us"] = perRun * 1e6;
    if (g_keysReference > 0.0) {
        state.counters["ratio"] = perRun / g_keysReference;
    }
}
BENCHMARK(BM_SpotShadowCached)->Unit(benchmark::kMicrosecond);

void BM_ShadowSpotPointGPU(benchmark::State& state) {
    Renderer* r = ReadyRenderer(state);
    if (r == nullptr) {
        return;
    }
    kavo::core::World world;
    kavo::bench::AddCubeGrid(world, {}, false);
    std::vector<kavo::rhi::PointLightEntry> lights;
    for (int i = 0; i < 4; ++i) {
        kavo::rhi::PointLightEntry light;
        light.position = glm::vec3(i % 2 == 0 ? -6.0f : 6.0f, 3.0f, i < 2 ? -6.0f : 6.0f);
        light.color = glm::vec3(1.0f);
        light.intensity = 40.0f;
        light.radius = 20.0f;
        light.castShadows = true;
        lights.push_back(light);
    }
    const glm::mat4 viewProj = CameraViewProj();
    r->spotLights.clear();
    r->profiler->History().clear();
    for (auto _ : state) {
        r->BeginFrame();
        r->pointLights = lights;
        r->DrawScene(world, viewProj, kEye, kavo::EntityID{});
        r->EndFrame();
    }
    // The zone's timings come back two frames later.
    for (int frame = 0; frame < 2; ++frame) {
        r->BeginFrame();
        r->pointLights = lights;
        r->DrawScene(world, viewProj, kEye, kavo::EntityID{});
        r->EndFrame();
    }
    r->device->WaitIdle();
    (void)kavo::bench::ReportZoneMean(state, *r, "ShadowSpotPoint");
}
BENCHMARK(BM_ShadowSpotPointGPU)->Unit(benchmark::kMillisecond)->Iterations(20);

double g_flagsReference = 0.0;

// What telling "nothing changed" needs at the least: the wanted flags
// compared with the resident ones, 4 levels of 256 pages.
void BM_VSMRebindUnchangedReference(benchmark::State& state) {
    kavo::rhi::VSMResidencyTable wanted{};
    kavo::rhi::VSMResidencyTable resident{};
    for (auto& level : wanted) {
        level.fill(true);
    }
    resident = wanted;
    g_flagsReference = CpuSecondsPerRun(state, kRepeat, [&] {
        benchmark::DoNotOptimize(resident.data());
        benchmark::DoNotOptimize(wanted.data());
        bool same = true;
        for (std::size_t level = 0; level < wanted.size(); ++level) {
            for (std::size_t page = 0; page < wanted[level].size(); ++page) {
                same = same && wanted[level][page] == resident[level][page];
            }
        }
        benchmark::DoNotOptimize(same);
    });
    state.counters["cpu_ns"] = g_flagsReference * 1e9;
}
BENCHMARK(BM_VSMRebindUnchangedReference)->Unit(benchmark::kNanosecond);

// The device's sparse blocks of the atlas format taken for the depth aspect:
// lavapipe lists them under the colour aspect, so its atlas is monolithic
// and its rebind returns before comparing anything. Made this way the atlas
// is sparse and the rebind walks its flags as on a device with depth blocks.
VKAPI_ATTR void VKAPI_CALL SparseFormatAsDepth(VkPhysicalDevice gpu, VkFormat format, VkImageType type,
                                               VkSampleCountFlagBits samples, VkImageUsageFlags usage,
                                               VkImageTiling tiling, uint32_t* count,
                                               VkSparseImageFormatProperties* properties) {
    vkGetPhysicalDeviceSparseImageFormatProperties(gpu, format, type, samples, usage, tiling, count, properties);
    for (std::uint32_t i = 0; properties != nullptr && i < *count; ++i) {
        properties[i].aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
    }
}

/// Makes the atlas again with the given format query (the device's own
/// afterwards, so the other benchmarks see the atlas start-up made).
bool RemakeVSMAtlas(Renderer& r, PFN_vkGetPhysicalDeviceSparseImageFormatProperties query) {
    r.device->WaitIdle();
    r.DestroyVSMAtlas();
    r.vsm->Atlas().getSparseFormatProperties = query;
    return r.CreateVSMAtlas();
}

void BM_VSMRebindUnchanged(benchmark::State& state) {
    Renderer* r = ReadyRenderer(state);
    if (r == nullptr) {
        return;
    }
    const kavo::rhi::VSMAtlasObjects& atlas = r->vsm->Atlas();
    const bool forced = !atlas.sparseActive && r->device->GetCaps().sparseImages &&
                        RemakeVSMAtlas(*r, SparseFormatAsDepth) && atlas.sparseActive;
    if (!atlas.sparseActive) {
        if (atlas.getSparseFormatProperties != vkGetPhysicalDeviceSparseImageFormatProperties) {
            (void)RemakeVSMAtlas(*r, vkGetPhysicalDeviceSparseImageFormatProperties);
        }
        state.SkipWithError("the atlas is not sparse on this device: the rebind has nothing to compare");
        return;
    }
    r->settings.vsmMaxTiles = 4;
    r->settings.vsmMaxDistance = 1000.0f;
    r->settings.vsmMaxPages = atlas.pagesPerLevel;
    r->RebindVSMResidency();  // brings every page in, should an earlier run have evicted some
    const double perRun = CpuSecondsPerRun(state, kRepeat, [&] { r->RebindVSMResidency(); });
    state.counters["cpu_ns"] = perRun * 1e9;
    state.counters["pages"] = static_cast<double>(atlas.pagesPerLevel * 4);
    state.counters["forced_sparse"] = forced ? 1.0 : 0.0;
    if (g_flagsReference > 0.0) {
        state.counters["ratio"] = perRun / g_flagsReference;
    }
    if (forced) {
        (void)RemakeVSMAtlas(*r, vkGetPhysicalDeviceSparseImageFormatProperties);
    }
}
BENCHMARK(BM_VSMRebindUnchanged)->Unit(benchmark::kNanosecond);

// 4,096 unit cubes on a 64 x 64 grid 6.25 m apart: 400 m across.
void FillSpreadWorld(kavo::core::World& world) {
    for (int i = 0; i < kEntities; ++i) {
        kavo::Transform transform;
        transform.position = glm::vec3(static_cast<float>(i % 64) * 6.25f - 196.875f, 0.5f,
                                       static_cast<float>(i / 64) * 6.25f - 196.875f);
        const kavo::EntityID entity = world.CreateEntity();
        world.AddComponent(entity, transform);
        world.AddComponent(entity, kavo::core::MeshComponent{0, 0, true, false});
    }
}

double g_cascadePass = 0.0;

/// CPU time of one shadow pass (the frame's caster walk included), recorded
/// into a command buffer of the benchmark's own that is reset, never
/// submitted, before each pass.
template <typename Pass>
double TimeShadowPass(Renderer& r, benchmark::State& state, Pass pass) {
    auto commands = r.device->CreateCommandBuffer();
    if (!commands) {
        state.SkipWithError("no command buffer");
        return 0.0;
    }
    std::swap(r.frameSlots.commandBuffers[r.frameIndex], commands);
    double cpu = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        r.FrameCommandBuffer()->Begin();
        const double start = ThreadCpuSeconds();
        r.shadows->BeginFrame();
        pass();
        cpu += ThreadCpuSeconds() - start;
        r.FrameCommandBuffer()->End();
        ++runs;
    }
    std::swap(r.frameSlots.commandBuffers[r.frameIndex], commands);
    return PerRun(cpu, runs);
}

void PrepareSpreadFrame(Renderer& r) {
    r.sunDirection = glm::vec3(0.5f, 1.0f, 0.3f);
    r.sunCastsShadows = true;
    r.lastCameraPosition = kEye;
    r.lastViewProj = CameraViewProj();
    r.UpdateVSMLevelMatrices(kEye);
}

/// The shared renderer, or null with the benchmark skipped when it has no
/// virtual shadow atlas.
Renderer* ReadyVSMRenderer(benchmark::State& state) {
    Renderer* r = ReadyRenderer(state);
    if (r != nullptr && r->vsm->Atlas().image == VK_NULL_HANDLE) {
        state.SkipWithError("no virtual shadow atlas");
        return nullptr;
    }
    return r;
}

void BM_VSMPassCascadeReference(benchmark::State& state) {
    Renderer* r = ReadyRenderer(state);
    if (r == nullptr) {
        return;
    }
    kavo::core::World world;
    FillSpreadWorld(world);
    PrepareSpreadFrame(*r);
    r->settings.shadowCascades = 4;
    g_cascadePass = TimeShadowPass(*r, state, [&] { r->RenderShadowPass(world); });
    state.counters["cpu_ms"] = g_cascadePass * 1e3;
}
BENCHMARK(BM_VSMPassCascadeReference)->Unit(benchmark::kMillisecond);

void BM_VSMPass(benchmark::State& state) {
    Renderer* r = ReadyVSMRenderer(state);
    if (r == nullptr) {
        return;
    }
    kavo::core::World world;
    FillSpreadWorld(world);
    r->settings.vsm = true;
    PrepareSpreadFrame(*r);
    const double perRun = TimeShadowPass(*r, state, [&] { r->RenderVSMPass(world); });
    r->settings.vsm = false;
    state.counters["cpu_ms"] = perRun * 1e3;
    std::uint32_t drawn = 0;
    for (std::uint32_t level = 0; level < 4; ++level) {
        drawn += r->vsm->Atlas().drawn[level];
    }
    state.counters["draws"] = static_cast<double>(drawn);
    if (g_cascadePass > 0.0) {
        state.counters["ratio"] = perRun / g_cascadePass;
    }
}
BENCHMARK(BM_VSMPass)->Unit(benchmark::kMillisecond);

void BM_ShadowVSMGPU(benchmark::State& state) {
    Renderer* r = ReadyVSMRenderer(state);
    if (r == nullptr) {
        return;
    }
    kavo::core::World world;
    kavo::bench::AddCubeGrid(world, {}, false);
    const glm::mat4 viewProj = CameraViewProj();
    r->spotLights.clear();
    r->pointLights.clear();
    r->settings.vsm = true;
    r->profiler->History().clear();
    for (auto _ : state) {
        r->BeginFrame();
        r->sunCastsShadows = true;
        r->DrawScene(world, viewProj, kEye, kavo::EntityID{});
        r->EndFrame();
    }
    // The zone's timings come back two frames later.
    for (int frame = 0; frame < 2; ++frame) {
        r->BeginFrame();
        r->DrawScene(world, viewProj, kEye, kavo::EntityID{});
        r->EndFrame();
    }
    r->device->WaitIdle();
    r->settings.vsm = false;
    (void)kavo::bench::ReportZoneMean(state, *r, "ShadowVSM");
}
BENCHMARK(BM_ShadowVSMGPU)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
