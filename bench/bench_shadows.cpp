// Spot and point light shadows through the renderer:
// - BM_SpotShadowCached: the CPU time of the spot pass with 16 static casting
//   spot lights over a World of 4,096 mesh entities, once their tiles are
//   drawn, against a reference that only computes the 16 keys and compares
//   them with the stored ones (`ratio`; static lights should cost no more
//   than telling that they are static);
// - BM_ShadowSpotPointGPU: the GPU time of the "ShadowSpotPoint" zone with
//   four casting point lights at 1280x720, read from the renderer's own GPU
//   profiler (`gpu_ms`), over a ground with 64 cubes.

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <ctime>
#include <memory>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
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

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct FrameRig {
    SDL_Window* window = nullptr;
    std::unique_ptr<Renderer> renderer;

    bool Start() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            return false;
        }
        window = SDL_CreateWindow("bench shadows", 0, 0, kWidth, kHeight, SDL_WINDOW_VULKAN);
        if (window == nullptr) {
            return false;
        }
        renderer = std::make_unique<Renderer>();
        renderer->SetShadowMapResolution(512);
        return renderer->Initialize(window, kWidth, kHeight);
    }
    ~FrameRig() {
        renderer.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }
};

bool HaveDisplay() {
    static const bool display = kavo::test::XvfbDisplay::Ensure();
    return display;
}

Renderer* ReadyRenderer(benchmark::State& state) {
    // The display first, so the Xvfb it may start outlives the rig's window.
    const bool display = HaveDisplay();
    static FrameRig rig;
    static const bool started = display && rig.Start();
    if (!display) {
        state.SkipWithError("no X display: DISPLAY does not answer and Xvfb could not be started");
        return nullptr;
    }
    if (!started || !rig.renderer || !rig.renderer->shadowPipeline) {
        state.SkipWithError("no renderer with a shadow pipeline (no Vulkan device or surface)");
        return nullptr;
    }
    return rig.renderer.get();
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
    double cpu = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        for (int repeat = 0; repeat < kRepeat; ++repeat) {
            benchmark::DoNotOptimize(lights.data());
            std::uint32_t changed = 0;
            for (int i = 0; i < kSpotLights; ++i) {
                const std::uint64_t key = kavo::rhi::HashSpotShadowKey(lights[static_cast<std::size_t>(i)]);
                changed |= key != stored[static_cast<std::size_t>(i)] ? 1u << i : 0u;
            }
            benchmark::DoNotOptimize(changed);
        }
        cpu += ThreadCpuSeconds() - start;
        runs += kRepeat;
    }
    g_keysReference = runs > 0 ? cpu / static_cast<double>(runs) : 0.0;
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
    const std::array<std::uint64_t, 16> keys = r->spotSlotHashes;
    if (!r->spotAtlasCleared || keys[kSpotLights - 1] == 0) {
        state.SkipWithError("the spot tiles were not drawn");
        return;
    }
    // The spot pass of a frame whose lights stand still: it decides that
    // every tile is cached and records nothing, so no frame needs to be open.
    double cpu = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        for (int repeat = 0; repeat < kRepeat; ++repeat) {
            r->BeginShadowFrame();
            r->RenderSpotShadowPass(world);
        }
        cpu += ThreadCpuSeconds() - start;
        runs += kRepeat;
    }
    if (r->spotSlotHashes != keys) {
        state.SkipWithError("a cached frame changed the stored keys");
        return;
    }
    const double perRun = runs > 0 ? cpu / static_cast<double>(runs) : 0.0;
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
    const kavo::EntityID ground = world.CreateEntity();
    kavo::Transform groundTransform;
    groundTransform.scale = glm::vec3(40.0f, 1.0f, 40.0f);
    world.AddComponent(ground, groundTransform);
    world.AddComponent(ground, kavo::core::MeshComponent{1, 0, true, false});
    for (int i = 0; i < 64; ++i) {
        kavo::Transform transform;
        transform.position = glm::vec3(static_cast<float>(i % 8) * 3.0f - 10.5f, 0.5f,
                                       static_cast<float>(i / 8) * 3.0f - 10.5f);
        const kavo::EntityID entity = world.CreateEntity();
        world.AddComponent(entity, transform);
        world.AddComponent(entity, kavo::core::MeshComponent{0, 0, true, false});
    }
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
    r->gpuProfileHistory.clear();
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
    const auto zone = r->gpuProfileHistory.find("ShadowSpotPoint");
    if (zone == r->gpuProfileHistory.end() || zone->second.count == 0) {
        state.SkipWithError("no \"ShadowSpotPoint\" timings (no timestamp queries?)");
        return;
    }
    double sum = 0.0;
    for (std::uint32_t i = 0; i < zone->second.count; ++i) {
        sum += zone->second.samples[i];
    }
    state.counters["gpu_ms"] = sum / static_cast<double>(zone->second.count);
    state.counters["samples"] = static_cast<double>(zone->second.count);
}
BENCHMARK(BM_ShadowSpotPointGPU)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
