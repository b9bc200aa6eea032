// Whole-frame time of the meshlet path against the forward path, in a
// window (Xvfb when no display answers) at 1280 x 720 with TAA off. Each
// iteration is one frame: BeginFrame, DrawScene, EndFrame, then a wait for
// the device, so the GPU's share (lavapipe's, on CPU cores) is inside it.
// - BM_DemoGrid/0 and /1: the empty world with r.meshlet_demo off and on
//   (on draws the 3 x 3 grid of boxes and spheres through the visibility
//   pass and the resolve);
// - BM_StaticScene/0 and /1: 64 static boxes and spheres drawn by the static
//   batch (forward), and through the meshlet path (r.meshlet_demo and
//   r.meshlet.static on).

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "bench/rigs/windowed_renderer_rig.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/meshlets/meshlet_resolve_pipeline.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace {

using kavo::rhi::Renderer;

constexpr unsigned kWidth = 1280;
constexpr unsigned kHeight = 720;

using kavo::bench::WindowedRendererRig;

WindowedRendererRig* Rig(benchmark::State& state) {
    return kavo::bench::SharedRig<WindowedRendererRig>(
        state, "the meshlet resolve (a device without mesh shading?)", [](WindowedRendererRig& rig) {
            if (!rig.Start("bench meshlets", kWidth, kHeight)) {
                return false;
            }
            rig.renderer->settings.taa = false;
            // Start-up leaves the resolve's pipeline to the first frame that
            // draws it; made here, so no measured frame pays for it.
            return kavo::rhi::MakeMeshletResolvePipeline(*rig.renderer);
        });
}

void RunFrames(benchmark::State& state, Renderer& renderer, kavo::core::World& world, const glm::vec3& eye,
               const glm::vec3& target) {
    const glm::mat4 viewProj =
        kavo::rhi::MakeCameraProjection(60.0f, static_cast<float>(kWidth), static_cast<float>(kHeight)) *
        glm::lookAtLH(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
    const auto frame = [&] {
        renderer.BeginFrame();
        renderer.DrawScene(world, viewProj, eye, kavo::kNullEntity);
        renderer.EndFrame();
        renderer.device->WaitIdle();
    };
    frame();  // first-use costs out of the measurement
    for (auto _ : state) {
        frame();
    }
}

void BM_DemoGrid(benchmark::State& state) {
    WindowedRendererRig* rig = Rig(state);
    if (rig == nullptr) {
        return;
    }
    rig->renderer->settings.meshletDemo = state.range(0) != 0;
    rig->renderer->settings.meshletStatic = false;
    kavo::core::World world;
    RunFrames(state, *rig->renderer, world, glm::vec3(5.0f, 6.0f, -9.0f), glm::vec3(5.0f, 1.0f, 0.0f));
}
BENCHMARK(BM_DemoGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_StaticScene(benchmark::State& state) {
    WindowedRendererRig* rig = Rig(state);
    if (rig == nullptr) {
        return;
    }
    const bool meshlets = state.range(0) != 0;
    rig->renderer->settings.meshletDemo = meshlets;
    rig->renderer->settings.meshletStatic = meshlets;
    kavo::core::World world;
    // An 8 x 8 field, boxes and spheres alternating, all inside the view.
    for (int z = 0; z < 8; ++z) {
        for (int x = 0; x < 8; ++x) {
            const kavo::EntityID entity = world.CreateEntity();
            kavo::Transform transform;
            transform.position = glm::vec3(static_cast<float>(x) * 1.6f, 0.5f, static_cast<float>(z) * 1.6f);
            world.AddComponent(entity, transform);
            const std::uint32_t mesh = (x + z) % 2 == 0 ? 0u : 2u;
            world.AddComponent(entity, kavo::core::MeshComponent{mesh, 0, true, false});
            kavo::core::MaterialParams material;
            material.baseColor = glm::vec4(0.3f + 0.08f * static_cast<float>(x), 0.5f, 0.3f + 0.08f * z, 1.0f);
            world.AddComponent(entity, material);
        }
    }
    RunFrames(state, *rig->renderer, world, glm::vec3(5.6f, 9.0f, -6.0f), glm::vec3(5.6f, 0.0f, 5.6f));
}
BENCHMARK(BM_StaticScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
