// The path tracer's switch and sampling commands on a live renderer opened
// without ray tracing: their replies, clamps and usage texts, which of them
// restart the accumulation, and r.primary.mode's refusal. ResetTemporalHistory
// is checked here too, step by step.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/pathtracer/path_tracer_commands.h"
#include "engine/rhi/private/raytracing/rt_diffuse_gi.h"
#include "engine/rhi/private/raytracing/rt_reflections.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/screen_probes/screen_probes.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/renderer.h"
#include "tests/rhi/command_test_support.h"
#include "tests/rhi/settings/expected_command_set.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

class PathTracerCommandsTest : public CommandsWithoutRayTracingTest {};

// Rows run in order; each reply shows the value as stored.
TEST_F(PathTracerCommandsTest, RepliesClampsAndUsage) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const std::pair<const char*, const char*> rows[] = {
        {"r.pt", "r.pt = 0"},
        {"r.pt 1", "r.pt = 1"},
        {"r.pt off", "r.pt = 1"},
        {"r.pt 0 1", "r.pt = 0"},
        {"r.primary.mode", "r.primary.mode = 0 (raster)"},
        {"r.primary.mode 0", "r.primary.mode = 0 (raster)"},
        {"r.pt.bounces", "r.pt.bounces = 8"},
        {"r.pt.bounces 0", "r.pt.bounces = 1"},
        {"r.pt.bounces 100", "r.pt.bounces = 32"},
        {"r.pt.bounces -3", "r.pt.bounces = 32"},
        {"r.pt.bounces 12", "r.pt.bounces = 12"},
        {"r.pt.bounces 11abc", "usage: r.pt.bounces <1..32>"},
        {"r.pt.bounces abc", "usage: r.pt.bounces <1..32>"},
        {"r.pt.bounces", "r.pt.bounces = 12"},
        {"r.pt.adaptive", "r.pt.adaptive = 0.000000"},
        {"r.pt.adaptive 0.75", "r.pt.adaptive = 0.750000"},
        {"r.pt.adaptive -2", "r.pt.adaptive = 0.000000"},
        {"r.pt.adaptive 1.5", "r.pt.adaptive = 1.500000"},
        {"r.pt.adaptive off", "r.pt.adaptive = 0.000000"},
        {"r.pt.adaptive x", "usage: r.pt.adaptive <sensitivity> | off"},
        {"r.pt.adaptive.max", "r.pt.adaptive.max = 1"},
        {"r.pt.adaptive.max 0", "r.pt.adaptive.max = 1"},
        {"r.pt.adaptive.max 4", "r.pt.adaptive.max = 4"},
        {"r.pt.adaptive.max 40", "r.pt.adaptive.max = 16"},
        {"r.pt.adaptive.max -1", "r.pt.adaptive.max = 16"},
        {"r.pt.adaptive.max four", "usage: r.pt.adaptive.max <1..16>"},
        {"r.pt.sunsize", "r.pt.sunsize = 0.000000"},
        {"r.pt.sunsize 2.5", "r.pt.sunsize = 2.500000"},
        {"r.pt.sunsize 45", "r.pt.sunsize = 30.000000"},
        {"r.pt.sunsize -1", "r.pt.sunsize = 0.000000"},
        {"r.pt.sunsize big", "usage: r.pt.sunsize <degrees>"},
        {"r.pt.envis", "r.pt.envis = 0"},
        {"r.pt.envis off", "r.pt.envis = 1"},
        {"r.pt.envis 0", "r.pt.envis = 0"},
    };
    for (const auto& [line, reply] : rows) {
        EXPECT_EQ(console.Execute(line), reply) << line;
    }

    const std::vector<std::pair<std::string, std::string>> help = HelpTexts(rhi::MakePathTracerCommands());
    const std::vector<std::pair<std::string, std::string>> expected = ExpectedHelpTexts(
        {"r.pt", "r.primary.mode", "r.pt.bounces", "r.pt.adaptive", "r.pt.adaptive.max", "r.pt.sunsize", "r.pt.envis"});
    EXPECT_EQ(help, expected);
}

// Without ray tracing r.primary.mode refuses and says so; r.pt stays off.
// r.pt itself sets the toggle without asking (nothing is traced).
TEST_F(PathTracerCommandsTest, PrimaryModeFallsBackWithoutRayTracing) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    ASSERT_FALSE(renderer->device->GetCaps().rayTracing);
    EXPECT_FALSE(renderer->pathTracer->Ready());
    EXPECT_EQ(console.Execute("r.primary.mode 1"),
              "r.primary.mode = 0 (raster) (requested path-traced; fell back to raster - RT caps unavailable)");
    EXPECT_FALSE(renderer->settings.pathTracer);
    EXPECT_EQ(console.Execute("r.pt 1"), "r.pt = 1");
    EXPECT_TRUE(renderer->settings.pathTracer);
    // A refused request turns a toggle that was on off again.
    EXPECT_EQ(console.Execute("r.primary.mode yes"),
              "r.primary.mode = 0 (raster) (requested path-traced; fell back to raster - RT caps unavailable)");
    EXPECT_FALSE(renderer->settings.pathTracer);
}

// Which lines restart the accumulation: every accepted value, not a query or
// a line that does not parse; r.primary.mode only when r.pt flips; the
// denoiser settings never. A resize restarts it too (the image is remade).
TEST_F(PathTracerCommandsTest, ResetRules) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const std::pair<const char*, bool> rows[] = {
        {"r.pt", false},
        {"r.pt 1", true},
        {"r.pt 1", true},
        {"r.pt 0", true},
        {"r.primary.mode", false},
        {"r.primary.mode 0", false},  // r.pt already off
        {"r.pt 1", true},
        {"r.primary.mode 0", true},  // flips r.pt off
        {"r.primary.mode 1", false},  // refused, r.pt stays off
        {"r.pt.bounces", false},
        {"r.pt.bounces 4", true},
        {"r.pt.bounces abc", false},
        {"r.pt.adaptive", false},
        {"r.pt.adaptive 1", true},
        {"r.pt.adaptive off", true},
        {"r.pt.adaptive x", false},
        {"r.pt.adaptive.max", false},
        {"r.pt.adaptive.max 4", true},
        {"r.pt.adaptive.max x", false},
        {"r.pt.sunsize", false},
        {"r.pt.sunsize 1", true},
        {"r.pt.sunsize x", false},
        {"r.pt.envis", false},
        {"r.pt.envis 1", true},
        {"r.pt.envis 0", true},
    };
    for (const auto& [line, resets] : rows) {
        renderer->settings.ptAccumulatedFrames = 9;
        (void)console.Execute(line);
        EXPECT_EQ(renderer->settings.ptAccumulatedFrames, resets ? 0u : 9u) << line;
    }

    // The image follows the render size and the average restarts with it.
    // Off at start-up, the path tracer has none until the step of the first
    // frame that wants it makes what this device allows (sampler and image).
    EXPECT_EQ(renderer->pathTracer->Sampler(), VK_NULL_HANDLE);
    EXPECT_EQ(console.Execute("r.pt 1"), "r.pt = 1");
    renderer->CreateWantedFeatures();
    ASSERT_NE(renderer->pathTracer->Sampler(), VK_NULL_HANDLE);
    EXPECT_EQ(renderer->pathTracer->Width(), 96u);
    renderer->settings.ptAccumulatedFrames = 9;
    renderer->Resize(80, 48);
    EXPECT_EQ(renderer->settings.ptAccumulatedFrames, 0u);
    EXPECT_EQ(renderer->pathTracer->Width(), renderer->renderWidth);
    EXPECT_EQ(renderer->pathTracer->Height(), renderer->renderHeight);
    EXPECT_NE(renderer->pathTracer->Accumulation().image, VK_NULL_HANDLE);
}

// ResetTemporalHistory restarts every temporal accumulation the renderer has.
TEST_F(PathTracerCommandsTest, ResetTemporalHistoryRestartsEveryHistory) {
    rhi::RendererSettings& s = renderer->settings;
    s.taaHistoryValid = true;
    renderer->taa->SetJitterIndex(5);
    s.upscaleHistoryReset = false;
    s.ptAccumulatedFrames = 12;
    renderer->screenProbes->SetFrameCounter(3);
    s.surfaceCacheRefresh = false;
    renderer->rtVisibility->AO().frameCounter = 4;
    renderer->rtVisibility->Shadows().frameCounter = 6;
    renderer->ResetTemporalHistory();
    EXPECT_FALSE(s.taaHistoryValid);
    EXPECT_EQ(renderer->taa->JitterIndex(), 0u);
    EXPECT_TRUE(s.upscaleHistoryReset);
    EXPECT_EQ(s.ptAccumulatedFrames, 0u);
    EXPECT_EQ(renderer->screenProbes->FrameCounter(), 0u);
    EXPECT_TRUE(s.surfaceCacheRefresh);
    EXPECT_EQ(renderer->rtVisibility->AO().frameCounter, 0u);
    EXPECT_EQ(renderer->rtVisibility->Shadows().frameCounter, 0u);
}

}  // namespace
}  // namespace kavo::test
