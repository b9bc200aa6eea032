// GPU cost of the path tracer in a windowed renderer's frames at 160x90 on
// the ray-tracing device (lavapipe here), over a ground and 16 boxes:
// - BM_PathTraceSample: the "PathTrace" zone of a frame tracing one sample
//   per pixel with up to 8 bounces (`gpu_ms`), and `samples_per_second` =
//   pixels / that time;
// - BM_AdaptiveFrame: after 64 samples of a still camera, the zone of a frame
//   with r.pt.adaptive 1 and r.pt.adaptive.max 4 (converged pixels skip
//   dispatches), against the same four dispatches with nothing skipped (the
//   frame right after a restart, where no pixel has the four samples the
//   test needs); `ratio` = adaptive / reference, both timed in the same
//   iteration.

#include <benchmark/benchmark.h>
#include <SDL.h>

#include <glm/gtc/matrix_transform.hpp>

#include "bench/windowed_renderer_rig.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/xvfb_display.h"

namespace {

using kavo::rhi::Renderer;

constexpr unsigned kWidth = 160;
constexpr unsigned kHeight = 90;

Renderer* WindowedRenderer(benchmark::State& state) {
    // The display first, so the Xvfb it may start outlives the rig's window.
    static const bool display = kavo::test::XvfbDisplay::Ensure();
    static kavo::bench::WindowedRendererRig rig;
    static const bool started = display && rig.Start("bench pathtracer", kWidth, kHeight);
    if (!display) {
        state.SkipWithError("no X display: DISPLAY does not answer and Xvfb could not be started");
        return nullptr;
    }
    if (!started || !rig.renderer || !rig.renderer->vk->pathTracer.ready) {
        state.SkipWithError("no windowed renderer with a ready path tracer");
        return nullptr;
    }
    if (!rig.renderer->timestampsUsable) {
        state.SkipWithError("no timestamp queries");
        return nullptr;
    }
    return rig.renderer.get();
}

struct Scene {
    kavo::core::World world;
    glm::vec3 eye{0.0f, 6.0f, -12.0f};
    glm::mat4 viewProj{1.0f};

    Scene() {
        const auto add = [this](const glm::vec3& position, const glm::vec3& scale) {
            const kavo::EntityID e = world.CreateEntity();
            kavo::Transform t;
            t.position = position;
            t.scale = scale;
            world.AddComponent(e, t);
            world.AddComponent(e, kavo::core::MeshComponent{0, 0, true, true});
        };
        add({0.0f, -0.25f, 0.0f}, {40.0f, 0.5f, 40.0f});
        for (int i = 0; i < 16; ++i) {
            add({static_cast<float>(i % 4) * 3.0f - 4.5f, 0.5f, static_cast<float>(i / 4) * 3.0f - 4.5f},
                {1.0f, 1.0f, 1.0f});
        }
        viewProj = kavo::rhi::MakeCameraProjection(60.0f, static_cast<float>(kWidth), static_cast<float>(kHeight)) *
                   glm::lookAtLH(eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    }
};

void Setup(Renderer& r) {
    r.settings.taa = false;
    r.settings.rtAo = false;
    r.settings.rtShadows = false;
    r.settings.pathTracer = true;
    r.settings.ptBounces = 8;
    r.settings.ptAdaptive = 0.0f;
    r.settings.ptAdaptiveMax = 1;
}

// One frame, waited for, and the "PathTrace" zone's time of that frame.
float TracedFrameMs(Renderer& r, Scene& scene) {
    r.BeginFrame();
    r.DrawScene(scene.world, scene.viewProj, scene.eye, kavo::EntityID{});
    r.EndFrame();
    r.device->WaitIdle();
    // Timestamps are read back when their frame slot comes round again.
    for (int i = 0; i < 2; ++i) {
        const bool traced = r.settings.pathTracer;
        r.settings.pathTracer = false;
        r.BeginFrame();
        r.DrawScene(scene.world, scene.viewProj, scene.eye, kavo::EntityID{});
        r.EndFrame();
        r.settings.pathTracer = traced;
    }
    r.device->WaitIdle();
    for (const kavo::rhi::GPUProfileRow& row : r.gpuProfileRows) {
        if (row.name == "PathTrace") {
            return row.last;
        }
    }
    return -1.0f;
}

void BM_PathTraceSample(benchmark::State& state) {
    Renderer* r = WindowedRenderer(state);
    if (r == nullptr) {
        return;
    }
    Setup(*r);
    Scene scene;
    double sum = 0.0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const float ms = TracedFrameMs(*r, scene);
        if (ms <= 0.0f) {
            state.SkipWithError("no \"PathTrace\" timing");
            break;
        }
        state.SetIterationTime(static_cast<double>(ms) * 1e-3);
        sum += ms;
        ++n;
    }
    if (n > 0) {
        const double ms = sum / static_cast<double>(n);
        state.counters["gpu_ms"] = ms;
        state.counters["samples_per_second"] = static_cast<double>(kWidth * kHeight) / (ms * 1e-3);
    }
}
BENCHMARK(BM_PathTraceSample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_AdaptiveFrame(benchmark::State& state) {
    Renderer* r = WindowedRenderer(state);
    if (r == nullptr) {
        return;
    }
    Setup(*r);
    Scene scene;
    double adaptiveSum = 0.0;
    double referenceSum = 0.0;
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // 64 samples of a still camera; the settings are written directly so
        // the average is not restarted.
        r->settings.ptAdaptive = 0.0f;
        r->settings.ptAccumulatedFrames = 0;
        for (int i = 0; i < 64; ++i) {
            r->BeginFrame();
            r->DrawScene(scene.world, scene.viewProj, scene.eye, kavo::EntityID{});
            r->EndFrame();
        }
        r->device->WaitIdle();
        r->settings.ptAdaptive = 1.0f;
        r->settings.ptAdaptiveMax = 4;
        state.ResumeTiming();
        const float adaptive = TracedFrameMs(*r, scene);
        // The reference: the same four dispatches right after a restart.
        r->settings.ptAccumulatedFrames = 0;
        const float reference = TracedFrameMs(*r, scene);
        if (adaptive <= 0.0f || reference <= 0.0f) {
            state.SkipWithError("no \"PathTrace\" timing");
            break;
        }
        state.SetIterationTime(static_cast<double>(adaptive) * 1e-3);
        adaptiveSum += adaptive;
        referenceSum += reference;
        ++n;
    }
    if (n > 0) {
        state.counters["adaptive_ms"] = adaptiveSum / static_cast<double>(n);
        state.counters["reference_ms"] = referenceSum / static_cast<double>(n);
        state.counters["ratio"] = adaptiveSum / referenceSum;
    }
}
BENCHMARK(BM_AdaptiveFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
