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
//   iteration;
// - BM_DenoisePasses: the three a-trous passes of the path-tracer denoiser
//   over the 160x90 average, timed by timestamps of their own around just
//   those passes (`gpu_ms`, `pixels_per_second`);
// - BM_LightSample/1..3: the "PathTrace" zone of one sample with one point
//   light (1), one area light (2) or the 12 triangles of an emissive box as
//   mesh emitters (3), against the same frame without that light;
//   `ratio` = with / without, both timed in the same iteration.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>

#include "bench/rigs/gpu_timestamp_pair.h"
#include "bench/rigs/windowed_renderer_rig.h"
#include "engine/core/components/render_components.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/pathtracer/path_tracer_denoiser.h"
#include "engine/rhi/private/pathtracer/path_tracer_light_edits.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/mesh_entity.h"

namespace {

using kavo::rhi::Renderer;

constexpr unsigned kWidth = 160;
constexpr unsigned kHeight = 90;

Renderer* WindowedRenderer(benchmark::State& state) {
    auto* rig = kavo::bench::SharedRig<kavo::bench::WindowedRendererRig>(
        state, "a ready path tracer in a window", [](kavo::bench::WindowedRendererRig& r) {
            // Made as by the first frame that switches it on.
            return r.Start("bench pathtracer", kWidth, kHeight) &&
                   r.renderer->CreateOptionalFeature(kavo::rhi::OptionalFeature::PathTracer);
        });
    if (rig == nullptr) {
        return nullptr;
    }
    if (!rig->renderer->profiler->TimestampsUsable()) {
        state.SkipWithError("no timestamp queries");
        return nullptr;
    }
    return rig->renderer.get();
}

struct Scene {
    kavo::core::World world;
    glm::vec3 eye{0.0f, 6.0f, -12.0f};
    glm::mat4 viewProj{1.0f};

    Scene() {
        const auto add = [this](const glm::vec3& position, const glm::vec3& scale) {
            return kavo::test::AddScaledMeshEntity(world, position, scale, kavo::core::MeshComponent{0, 0, true, true});
        };
        add({0.0f, -0.25f, 0.0f}, {40.0f, 0.5f, 40.0f});
        for (int i = 0; i < 16; ++i) {
            add({static_cast<float>(i % 4) * 3.0f - 4.5f, 0.5f, static_cast<float>(i / 4) * 3.0f - 4.5f},
                {1.0f, 1.0f, 1.0f});
        }
        // An emissive box over the middle, the mesh emitter of BM_LightSample/3.
        kavo::core::MaterialParams glow;
        glow.emissive = glm::vec3(4.0f, 3.5f, 3.0f);
        world.AddComponent(add({0.0f, 2.5f, 0.0f}, {1.0f, 0.1f, 1.0f}), glow);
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
    for (const kavo::rhi::GPUProfileRow& row : r.profiler->Rows()) {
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

// The three denoise passes alone, in a command buffer of their own between
// two timestamps, over the average and normals a few traced frames left.
void BM_DenoisePasses(benchmark::State& state) {
    Renderer* r = WindowedRenderer(state);
    if (r == nullptr) {
        return;
    }
    const kavo::rhi::PTDenoiser& denoiser = r->pathTracer->Denoiser();
    if (!denoiser.Ready()) {
        state.SkipWithError("no path-tracer denoiser");
        return;
    }
    Setup(*r);
    Scene scene;
    for (int i = 0; i < 4; ++i) {
        (void)TracedFrameMs(*r, scene);
    }
    const kavo::bench::GpuTimestampPair timestamps(r->device->GetDevice());
    if (!timestamps.Ready()) {
        state.SkipWithError("no timestamp query pool");
        return;
    }
    const kavo::rhi::PathTracer& pt = *r->pathTracer;
    const auto passes = kavo::rhi::MakePTDenoisePasses(r->settings, pt.Width(), pt.Height());
    double sum = 0.0;
    std::int64_t n = 0;
    for (auto _ : state) {
        {
            kavo::rhi::vulkan::OneTimeSubmit oneShot(*r->device);
            const VkCommandBuffer cmd = oneShot.Get();
            timestamps.Begin(cmd);
            denoiser.Record(cmd, r->vk->normal.image, r->vk->depth.image, passes);
            timestamps.End(cmd);
            oneShot.SubmitAndWait();
        }
        double ms = 0.0;
        if (!timestamps.ReadMs(r->profiler->TimestampPeriodNs(), ms)) {
            state.SkipWithError("no timestamps");
            break;
        }
        state.SetIterationTime(ms * 1e-3);
        sum += ms;
        ++n;
    }
    if (n > 0) {
        const double ms = sum / static_cast<double>(n);
        state.counters["gpu_ms"] = ms;
        state.counters["pixels_per_second"] = static_cast<double>(kWidth * kHeight) / (ms * 1e-3);
    }
}
BENCHMARK(BM_DenoisePasses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(16);

// Puts exactly one light of the kind in the scene (0: none).
void UseLight(Renderer& r, int kind) {
    kavo::rhi::PTLightTables& lights = r.pathTracer->Lights();
    lights.pointCount = 0;
    lights.areaCount = 0;
    r.settings.ptMeshLight = false;
    if (kind == 1) {
        lights.points[0] = kavo::rhi::MakePTPointLight({2.0f, 4.0f, -2.0f}, 30.0f);
        lights.pointCount = 1;
    } else if (kind == 2) {
        lights.areas[0] = kavo::rhi::MakePTAreaLight({2.0f, 4.0f, -2.0f}, {0.0f, -1.0f, 0.0f}, 1.0f, 1.0f, 8.0f);
        lights.areaCount = 1;
    } else if (kind == 3) {
        r.settings.ptMeshLight = true;
    }
    r.settings.ptAccumulatedFrames = 0;
}

void BM_LightSample(benchmark::State& state) {
    Renderer* r = WindowedRenderer(state);
    if (r == nullptr) {
        return;
    }
    Setup(*r);
    Scene scene;
    const int kind = static_cast<int>(state.range(0));
    UseLight(*r, kind);
    (void)TracedFrameMs(*r, scene);
    if (kind == 3 && r->rtScene->Emissive().count != 12) {
        state.SkipWithError("the emissive box's 12 triangles were not gathered");
        return;
    }
    double withSum = 0.0;
    double withoutSum = 0.0;
    std::int64_t n = 0;
    for (auto _ : state) {
        UseLight(*r, kind);
        const float with = TracedFrameMs(*r, scene);
        UseLight(*r, 0);
        const float without = TracedFrameMs(*r, scene);
        if (with <= 0.0f || without <= 0.0f) {
            state.SkipWithError("no \"PathTrace\" timing");
            break;
        }
        state.SetIterationTime(static_cast<double>(with) * 1e-3);
        withSum += with;
        withoutSum += without;
        ++n;
    }
    UseLight(*r, 0);
    if (n > 0) {
        state.counters["gpu_ms"] = withSum / static_cast<double>(n);
        state.counters["reference_ms"] = withoutSum / static_cast<double>(n);
        state.counters["ratio"] = withSum / withoutSum;
    }
}
BENCHMARK(BM_LightSample)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
