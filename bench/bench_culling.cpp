// CPU time of one renderer frame (recording and submission) with the static
// batch culled on the GPU, for a scene of 1 and of 4096 cube instances. The
// 4096 run reports `ratio`: its CPU time per frame over the 1-instance one.

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <glm/gtc/matrix_transform.hpp>

#include <ctime>
#include <memory>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/xvfb_display.h"

namespace {

using kavo::rhi::Renderer;

// Counts only the CPU time of the calling thread, so time spent blocked or work done on other
// threads does not show up in a difference of two readings.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct FrameRig {
    SDL_Window* window = nullptr;
    std::unique_ptr<Renderer> renderer;

    bool Start() {
        if (!kavo::test::XvfbDisplay::Ensure() || SDL_Init(SDL_INIT_VIDEO) != 0) {
            return false;
        }
        window = SDL_CreateWindow("bench culling", 0, 0, 320, 240, SDL_WINDOW_VULKAN);
        if (window == nullptr) {
            return false;
        }
        renderer = std::make_unique<Renderer>();
        renderer->SetShadowMapResolution(512);
        // A false result can still leave a non-null renderer behind, so callers have to test
        // `initialized` and `gpuCull` as well as the pointer.
        return renderer->Initialize(window, 320, 240) && renderer->settings.gpuCull;
    }
    ~FrameRig() {
        // The renderer was initialized on the window, so it goes first. Left to the member
        // destructors, it would be destroyed only after this body had already removed the window
        // and shut SDL down.
        renderer.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }
};

// Both statics are set up on the first call, so every run shares one window and renderer, and a
// failed start is not retried.
FrameRig& Rig() {
    static FrameRig rig;
    static const bool started = rig.Start();
    (void)started;
    return rig;
}

double g_singleInstanceCpu = 0.0;

void BM_GpuCulledFrame(benchmark::State& state) {
    FrameRig& rig = Rig();
    if (!rig.renderer || !rig.renderer->initialized || !rig.renderer->settings.gpuCull) {
        state.SkipWithError("no renderer with GPU culling (Vulkan device or display missing)");
        return;
    }
    const int instances = static_cast<int>(state.range(0));
    kavo::core::World world;
    for (int i = 0; i < instances; ++i) {
        const kavo::EntityID entity = world.CreateEntity();
        kavo::Transform transform;
        // Lays the cubes out in rows of 64, 0.3 apart, on the plane z = 10: instance 0 sits at
        // (-9.6, -9.6) and instance 4095, column 63 of row 63, at (9.3, 9.3).
        transform.position =
            glm::vec3(static_cast<float>(i % 64) * 0.3f - 9.6f, static_cast<float>(i / 64) * 0.3f - 9.6f, 10.0f);
        transform.scale = glm::vec3(0.1f);
        world.AddComponent(entity, transform);
        world.AddComponent(entity, kavo::core::MeshComponent{0, 0, true, false});
    }
    const glm::vec3 eye(0.0f, 0.0f, -5.0f);
    const glm::mat4 viewProj = glm::perspectiveLH_ZO(glm::radians(60.0f), 320.0f / 240.0f, 0.1f, 200.0f) *
                               glm::lookAtLH(eye, glm::vec3(0.0f, 0.0f, 10.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    Renderer& r = *rig.renderer;
    double cpu = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        r.BeginFrame();
        r.DrawScene(world, viewProj, eye, kavo::EntityID{});
        r.EndFrame();
        cpu += ThreadCpuSeconds() - start;
        ++frames;
    }
    // Waits outside the timed span, so the wait adds nothing to `cpu`.
    r.device->WaitIdle();
    const double perFrame = frames > 0 ? cpu / static_cast<double>(frames) : 0.0;
    if (instances == 1) {
        // The library may call this function several times while settling the iteration count; the
        // last call's value stays.
        g_singleInstanceCpu = perFrame;
    } else if (g_singleInstanceCpu > 0.0) {
        state.counters["ratio"] = perFrame / g_singleInstanceCpu;
    }
    state.counters["cpu_ms_per_frame"] = perFrame * 1e3;
}
// The order matters: the run with 1 must come before 4096, which otherwise finds a zero baseline
// and reports no `ratio`.
BENCHMARK(BM_GpuCulledFrame)->Arg(1)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace
