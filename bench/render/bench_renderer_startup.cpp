// Renderer::Initialize on the device at hand (lavapipe here), step by step:
// - BM_RendererInitialize: one whole start-up and shutdown per iteration;
//   `total_ms` is Initialize's wall time, and each step of kSteps reports its
//   own wall time in milliseconds (`<step>_ms`), measured between the log
//   lines that end the step before it and the step itself. `probe_steps_ms`
//   adds up what the BRDF table, the probes and their first capture cost;
//   the goal is at most 3000 on two cores. The table's dispatch runs while
//   the scene pipelines are made, so `brdf_lut_ms` is the wait left for it;
//   the capture's prefilter waits for the first frame that reads the probes
//   (BM_ProbeRecapture times one).
//   `probe_steps_cpu_ms` is the CPU time of those steps over all threads
//   (and `<step>_cpu_ms` each one's).
//   The distance fields' steps are there too: the mesh volumes of the 569
//   slots (five volumes in one upload), the global volume, the surface
//   cache and its bake pipeline.
// - BM_ProbeRecapture: with the probes on, one r.reflection.probe.refresh
//   and the frame that serves it (capture, prefilter, the frame itself),
//   against the same frame without a refresh (`ratio`, and `capture_ms` the
//   difference).
//
// To time another start-up step, add a row to kSteps.

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <glm/gtc/matrix_transform.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/xvfb_display.h"

namespace {

using kavo::rhi::Renderer;
using Clock = std::chrono::steady_clock;

/// A step of Renderer::Initialize: it ends with the first log line that
/// starts with `end` and starts at the latest line before that which starts
/// with `begin` (an empty `begin` is the call itself). Wall milliseconds.
struct StartupStep {
    const char* counter;
    const char* begin;
    const char* end;
};

constexpr StartupStep kSteps[] = {
    {"device_ms", "", "Swap chain created"},
    {"atmosphere_ms", "Wireframe debug pipeline created", "Atmosphere LUTs ready"},
    {"brdf_lut_ms", "Atmosphere LUTs ready", "BRDF integration LUT ready"},
    {"probes_create_ms", "BRDF integration LUT ready", "Reflection probes ready"},
    {"shadow_maps_ms", "GPU cull pipeline online", "Shadow maps created"},
    {"builtin_meshes_ms", "Mesh megabuffers allocated", "Cube mesh:"},
    {"probe_capture_ms", "Cube mesh:", "Reflection probes captured"},
    // The distance fields: the mesh volumes of the 569 slots (five volumes in
    // one upload), the global volume, then the surface cache and its bake
    // pipeline.
    {"mesh_sdf_bake_ms", "Shadow maps created", "Aurora mesh SDFs uploaded"},
    {"global_sdf_ms", "Aurora mesh SDFs uploaded", "Aurora global SDF ready"},
    {"surface_cache_ms", "Depth buffer created", "Aurora surface cache ready"},
    {"surface_cache_bake_pipeline_ms", "Aurora surface cache ready", "Aurora surface cache bake pipeline ready"},
};

/// The steps counted in probe_steps_ms.
constexpr const char* kProbeSteps[] = {"brdf_lut_ms", "probes_create_ms", "probe_capture_ms"};

/// CPU time of the whole process (all threads, the device's workers
/// included) in milliseconds.
double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

/// Log lines with the time they were written.
struct TimedLog {
    struct Line {
        Clock::time_point at;
        double cpuMs = 0.0;  // the process's CPU time, every thread
        std::string message;
    };
    std::vector<Line> lines;

    TimedLog() {
        kavo::core::GetLogListeners().push_back({reinterpret_cast<std::uintptr_t>(this), &TimedLog::OnLine, this});
    }
    ~TimedLog() {
        auto& listeners = kavo::core::GetLogListeners();
        std::erase_if(listeners, [this](const kavo::core::LogListener& l) { return l.userData == this; });
    }
    TimedLog(const TimedLog&) = delete;
    TimedLog& operator=(const TimedLog&) = delete;

    static void OnLine(kavo::core::LogLevel, const char*, const std::string& message, void* self) {
        static_cast<TimedLog*>(self)->lines.push_back({Clock::now(), ProcessCpuMs(), message});
    }
    /// Index of the first line at or after `from` that starts with `prefix`; -1 when none.
    [[nodiscard]] long Find(const std::string& prefix, long from = 0) const {
        for (std::size_t i = static_cast<std::size_t>(std::max(from, 0L)); i < lines.size(); ++i) {
            if (lines[i].message.rfind(prefix, 0) == 0) {
                return static_cast<long>(i);
            }
        }
        return -1;
    }
};

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

/// The process logs to a folder of its own, so the listeners hear every line.
bool StartLogging() {
    static const bool started = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kavo_bench_renderer_startup";
        return kavo::core::InitLogging(dir.string());
    }();
    return started;
}

/// Whether a display could be had: the one on DISPLAY or a private Xvfb.
bool HaveDisplay() {
    static const bool display = kavo::test::XvfbDisplay::Ensure();
    return display;
}

struct Window {
    SDL_Window* window = nullptr;
    Window() {
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            window = SDL_CreateWindow("bench renderer startup", 0, 0, 320, 240, SDL_WINDOW_VULKAN);
        }
    }
    ~Window() {
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }
};

void BM_RendererInitialize(benchmark::State& state) {
    if (!HaveDisplay() || !StartLogging()) {
        state.SkipWithError("no X display or no log folder");
        return;
    }
    std::vector<double> stepTotals(std::size(kSteps), 0.0);
    std::vector<double> stepCpuTotals(std::size(kSteps), 0.0);
    double initTotal = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        Window window;
        if (window.window == nullptr) {
            state.SkipWithError("no SDL window");
            return;
        }
        auto renderer = std::make_unique<Renderer>();
        TimedLog log;
        const Clock::time_point start = Clock::now();
        const double startCpu = ProcessCpuMs();
        const bool ok = renderer->Initialize(window.window, 320, 240);
        const Clock::time_point end = Clock::now();
        if (!ok) {
            state.SkipWithError("Renderer::Initialize failed (no Vulkan device?)");
            return;
        }
        initTotal += Milliseconds(end - start);
        for (std::size_t s = 0; s < std::size(kSteps); ++s) {
            const long last = log.Find(kSteps[s].end);
            if (last < 0) {
                continue;
            }
            // The latest line that opens the step before it closes.
            Clock::time_point from = start;
            double fromCpu = startCpu;
            if (kSteps[s].begin[0] != '\0') {
                for (long i = log.Find(kSteps[s].begin); i >= 0 && i < last; i = log.Find(kSteps[s].begin, i + 1)) {
                    from = log.lines[static_cast<std::size_t>(i)].at;
                    fromCpu = log.lines[static_cast<std::size_t>(i)].cpuMs;
                }
            }
            stepTotals[s] += Milliseconds(log.lines[static_cast<std::size_t>(last)].at - from);
            stepCpuTotals[s] += log.lines[static_cast<std::size_t>(last)].cpuMs - fromCpu;
        }
        ++runs;
        state.PauseTiming();
        renderer->Shutdown();
        renderer.reset();
        state.ResumeTiming();
    }
    if (runs == 0) {
        return;
    }
    state.counters["total_ms"] = initTotal / static_cast<double>(runs);
    double probeSteps = 0.0;
    double probeStepsCpu = 0.0;
    for (std::size_t s = 0; s < std::size(kSteps); ++s) {
        const double ms = stepTotals[s] / static_cast<double>(runs);
        state.counters[kSteps[s].counter] = ms;
        for (const char* name : kProbeSteps) {
            if (std::string(name) == kSteps[s].counter) {
                probeSteps += ms;
                const double cpuMs = stepCpuTotals[s] / static_cast<double>(runs);
                const std::string counter = kSteps[s].counter;  // "<step>_ms"
                state.counters[counter.substr(0, counter.size() - 3) + "_cpu_ms"] = cpuMs;
                probeStepsCpu += cpuMs;
            }
        }
    }
    state.counters["probe_steps_ms"] = probeSteps;
    // What the probe steps cost in CPU time over all threads: on a machine
    // whose cores other work shares, the wall time above grows with that
    // load; this does not. Over n free cores the wall time is about this / n
    // (the table and the prefilter spread over the device's workers).
    state.counters["probe_steps_cpu_ms"] = probeStepsCpu;
}
BENCHMARK(BM_RendererInitialize)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ProbeRecapture(benchmark::State& state) {
    if (!HaveDisplay() || !StartLogging()) {
        state.SkipWithError("no X display or no log folder");
        return;
    }
    Window window;
    auto renderer = std::make_unique<Renderer>();
    if (window.window == nullptr || !renderer->Initialize(window.window, 320, 240)) {
        state.SkipWithError("no renderer (no window or Vulkan device)");
        return;
    }
    // On, so that the frame that captures also prefilters (with the probes
    // off the mips wait for the first frame that reads them).
    renderer->settings.reflectionProbe = true;
    kavo::core::World world;
    const auto addMesh = [&](std::uint32_t mesh, const glm::vec3& position, float scale) {
        const kavo::EntityID id = world.CreateEntity();
        kavo::Transform transform;
        transform.position = position;
        transform.scale = glm::vec3(scale);
        world.AddComponent(id, transform);
        kavo::core::MeshComponent component;
        component.meshID = mesh;
        component.visible = true;
        world.AddComponent(id, component);
    };
    addMesh(2, glm::vec3(0.0f, 1.0f, 3.0f), 2.0f);
    addMesh(0, glm::vec3(-2.5f, 0.75f, 4.0f), 1.5f);
    addMesh(0, glm::vec3(2.5f, 1.0f, 2.0f), 2.0f);
    const glm::vec3 eye(0.0f, 2.0f, -4.0f);
    const glm::mat4 viewProj = kavo::rhi::MakeCameraProjection(60.0f, 320.0f, 240.0f) *
                               glm::lookAtLH(eye, glm::vec3(0.0f, 1.0f, 2.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const auto frame = [&] {
        renderer->BeginFrame();
        renderer->DrawScene(world, viewProj, eye, kavo::EntityID{});
        renderer->EndFrame();
        renderer->device->WaitIdle();
    };
    frame();  // the first frame records the World
    // The same frame without a refresh, as the reference.
    constexpr int kReferenceFrames = 5;
    const Clock::time_point referenceStart = Clock::now();
    for (int i = 0; i < kReferenceFrames; ++i) {
        frame();
    }
    const double referenceMs = Milliseconds(Clock::now() - referenceStart) / kReferenceFrames;
    double total = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        (void)kavo::core::ConsoleSystem::Get().Execute("r.reflection.probe.refresh");
        frame();
        total += Milliseconds(Clock::now() - start);
        ++runs;
    }
    if (runs > 0) {
        const double perRun = total / static_cast<double>(runs);
        state.counters["frame_ms"] = referenceMs;
        state.counters["capture_ms"] = perRun - referenceMs;
        state.counters["ratio"] = referenceMs > 0.0 ? perRun / referenceMs : 0.0;
    }
    renderer->Shutdown();
}
BENCHMARK(BM_ProbeRecapture)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
