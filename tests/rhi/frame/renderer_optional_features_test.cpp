// The optional features on lavapipe, with the validation layer and its
// synchronization checks: a renderer started with them off has made none of
// them; switching one on makes the next frame make it (and what it builds
// on, nothing else) and trace with it, at start-up's log line, once; it
// follows a resize and shuts down cleanly. A feature that cannot be made
// says so once and stays inert, frame after frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/frame/optional_features.h"
#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/raytracing/rt_effect_test_support.h"

namespace kavo::test {
namespace {

using rhi::OptionalFeature;
using rhi::OptionalFeatureState;

class OptionalFeaturesTest : public RTEffectWindowTest {
protected:
    OptionalFeaturesTest() { checkShutdown = true; }

    OptionalFeatureState StateOf(OptionalFeature feature) const { return renderer->optionalFeatures.Of(feature); }

    // Every feature but those listed is still absent.
    void ExpectAbsentBut(const std::vector<OptionalFeature>& made) const {
        for (const OptionalFeature feature : rhi::kOptionalFeatures) {
            if (std::find(made.begin(), made.end(), feature) == made.end()) {
                EXPECT_EQ(StateOf(feature), OptionalFeatureState::Absent) << static_cast<int>(feature);
            }
        }
    }

    static std::size_t CountStarting(const LogCapture& log, const std::string& start) {
        std::size_t count = 0;
        for (const LogCapture::Line& line : log.Lines()) {
            count += line.message.rfind(start, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    static void BuildScene(core::World& world) {
        AddTracedBox(world, {0.0f, -0.25f, -3.0f}, {20.0f, 0.5f, 14.0f});
        AddTracedBox(world, {0.0f, 0.5f, -2.0f}, {1.0f, 1.0f, 1.0f});
    }

    RTCamera SceneCamera() const { return WindowCamera({0.0f, 1.5f, 4.0f}, {0.0f, 0.0f, -1.5f}); }
};

TEST_F(OptionalFeaturesTest, AFeatureIsMadeByTheFirstFrameThatWantsItAndTracesThere) {
    LogCapture log;
    if (!StartTracing()) {
        return;
    }
    // A software device starts the ray-traced effects off; the probe volume
    // and the path tracer are off by default.
    ExpectAbsentBut({});
    EXPECT_FALSE(renderer->pathTracer->Ready());
    EXPECT_FALSE(renderer->rtVisibility->AO().ready);
    EXPECT_EQ(renderer->pathTracer->Accumulation().image, VK_NULL_HANDLE);
    for (const char* ready : {"RT AO ready", "RT reflections ready", "RT refraction ready", "RT shadows ready",
                              "RT GI ready", "DDGI ready", "Path tracer ready"}) {
        EXPECT_EQ(CountStarting(log, ready), 0u) << ready;
    }
    // What the scene and the composite read stands in meanwhile.
    EXPECT_NE(renderer->rtVisibility->AO().image.image.view, VK_NULL_HANDLE);

    core::World world;
    BuildScene(world);
    const RTCamera camera = SceneCamera();
    Frame(world, camera);
    ExpectAbsentBut({});
    EXPECT_FALSE(renderer->pathTracer->CopiedThisFrame());

    // The command accepts before the tracer exists; the next frame makes it
    // (after reflections, whose sets it binds) and traces with it.
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    EXPECT_EQ(console.Execute("r.primary.mode 1"), "r.primary.mode = 1 (path-traced)");
    EXPECT_EQ(StateOf(OptionalFeature::PathTracer), OptionalFeatureState::Absent);
    Frame(world, camera);
    EXPECT_EQ(StateOf(OptionalFeature::PathTracer), OptionalFeatureState::Created);
    EXPECT_EQ(StateOf(OptionalFeature::RtReflections), OptionalFeatureState::Created);
    ExpectAbsentBut({OptionalFeature::PathTracer, OptionalFeature::RtReflections});
    EXPECT_TRUE(renderer->pathTracer->Ready());
    EXPECT_TRUE(renderer->pathTracer->CopiedThisFrame());
    const std::uint32_t accumulated = renderer->settings.ptAccumulatedFrames;
    EXPECT_GT(accumulated, 0u);
    EXPECT_EQ(LinesInLogOrder(log, {"RT reflections ready", "Path tracer ready", "Path-tracer denoiser ready"}),
              (std::vector<std::string>{"RT reflections ready", "Path tracer ready", "Path-tracer denoiser ready"}));
    EXPECT_EQ(CountLines(log, "Path tracer ready (96x64 RGBA16F; SBT " +
                                  std::to_string(ShaderBindingTableBytes(renderer->device->GetCaps(), 2, 1)) + " B)"),
              1u);

    // An effect of its own: made and traced by the frame after its switch.
    EXPECT_EQ(console.Execute("r.rt.ao 1"), "r.rt.ao = 1");
    Frame(world, camera);
    EXPECT_EQ(StateOf(OptionalFeature::RtAo), OptionalFeatureState::Created);
    EXPECT_TRUE(renderer->rtVisibility->AO().ready);
    const std::uint32_t aoFrames = renderer->rtVisibility->AO().frameCounter;
    EXPECT_GT(aoFrames, 0u);
    Frame(world, camera);
    EXPECT_EQ(renderer->rtVisibility->AO().frameCounter, aoFrames + 1);
    EXPECT_EQ(renderer->settings.ptAccumulatedFrames, accumulated + 2);

    // Made once: later frames, and the features switched off and on, make
    // nothing again.
    EXPECT_EQ(console.Execute("r.pt 0"), "r.pt = 0");
    Frame(world, camera);
    EXPECT_EQ(console.Execute("r.pt 1"), "r.pt = 1");
    Frame(world, camera);
    EXPECT_TRUE(renderer->pathTracer->CopiedThisFrame());
    EXPECT_EQ(CountStarting(log, "Path tracer ready"), 1u);
    EXPECT_EQ(CountStarting(log, "RT AO ready"), 1u);
    EXPECT_EQ(CountStarting(log, "RT reflections ready"), 1u);

    // Features made late follow the render size like those made at start-up.
    renderer->settings.renderScale = 0.5f;
    renderer->Resize(static_cast<std::uint32_t>(windowWidth), static_cast<std::uint32_t>(windowHeight));
    EXPECT_EQ(renderer->pathTracer->Width(), renderer->renderWidth);
    EXPECT_EQ(renderer->pathTracer->Height(), renderer->renderHeight);
    EXPECT_EQ(renderer->rtVisibility->AO().image.size.width, renderer->renderWidth);
    EXPECT_EQ(renderer->rtVisibility->AO().image.size.height, renderer->renderHeight);
    const std::uint32_t aoBefore = renderer->rtVisibility->AO().frameCounter;
    Frame(world, camera);
    EXPECT_TRUE(renderer->pathTracer->CopiedThisFrame());
    EXPECT_EQ(renderer->rtVisibility->AO().frameCounter, aoBefore + 1);
}

// A device opened without ray tracing cannot make the path tracer: switched
// on, the next frame tries once, says why and leaves it inert; later frames
// neither try again nor trace.
TEST_F(OptionalFeaturesTest, AFeatureThatCannotBeMadeStaysInertWithoutRetrying) {
    LogCapture log;
    renderer->settings.deviceRayTracing = false;
    ASSERT_TRUE(InitializeRenderer());
    ASSERT_FALSE(renderer->device->GetCaps().rayTracing);
    core::World world;
    BuildScene(world);
    const RTCamera camera = SceneCamera();
    EXPECT_EQ(core::ConsoleSystem::Get().Execute("r.pt 1"), "r.pt = 1");
    for (int i = 0; i < 3; ++i) {
        Frame(world, camera);
        EXPECT_FALSE(renderer->pathTracer->CopiedThisFrame());
    }
    EXPECT_EQ(StateOf(OptionalFeature::PathTracer), OptionalFeatureState::Failed);
    EXPECT_FALSE(renderer->pathTracer->Ready());
    EXPECT_EQ(CountLines(log, "Path tracer: hardware not available — inert"), 1u);
    EXPECT_EQ(CountLines(log, "RT reflections: hardware not available — env-set stub only"), 1u);
    EXPECT_EQ(renderer->settings.ptAccumulatedFrames, 0u);
    EXPECT_TRUE(renderer->settings.pathTracer);
}

}  // namespace
}  // namespace kavo::test
