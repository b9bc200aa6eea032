// The r.* commands of a live renderer: the reply and parsing conventions of
// every float and integer command, and commands that outlive their renderer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/bloom/bloom_pyramid.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/meshlets/meshlet_commands.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/settings/cull_commands.h"
#include "engine/rhi/private/settings/renderer_command_table.h"
#include "engine/rhi/private/settings/renderer_settings_commands.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/temporal/temporal_upscaler.h"
#include "engine/rhi/private/virtual_texture/rvt_commands.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/settings/expected_command_set.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

/// The renderer's command names by registrar, in registration order, as the
/// data file beside this test lists them.
std::map<std::string, std::vector<std::string>> RendererCommandNames() {
    std::map<std::string, std::vector<std::string>> names;
    std::ifstream file(std::filesystem::path(std::getenv("KAVO_SOURCE_DIR")) /
                       "tests/rhi/settings/renderer_command_names.txt");
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string registrar;
        std::string name;
        fields >> registrar >> name;
        names[registrar].push_back(name);
    }
    return names;
}

std::vector<std::string> NamesOf(const std::vector<Renderer::Command>& commands) {
    std::vector<std::string> names;
    for (const Renderer::Command& command : commands) {
        names.push_back(command.name);
    }
    return names;
}

struct CommandCase {
    const char* line;
    const char* reply;
};

// The tests share one started renderer. The console is the process's, so
// the commands the shared renderer registered at its start keep answering
// for it in every test; what a test changes beyond the settings (the render
// scale's targets, the window size, a command of its own) it puts back
// before it hands the renderer on.
class RendererCommandsTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        shareRendererInSuite = true;
        WindowedRendererTest::SetUp();
        if (renderer) {
            // A spin test's clock reads a variable of that test's frame.
            renderer->sunSpinClock = nullptr;
        }
    }
};

// Tests that look at what a renderer does while it starts, each with its own.
class RendererCommandsStartTest : public WindowedRendererTest {};

// Not a number, a number with trailing text (refused like any other word
// that is no number), below and above the range, and "off", for every float
// and integer command a live renderer registers; each row's reply shows the
// value stored (no-argument rows read it back). The word "nan" is read only
// where the setting's clamp says what it stores.
TEST_F(RendererCommandsTest, NumberCommandsFollowTheReplyConventions) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const std::vector<CommandCase> cases = {
        {"r.material.metallic 0.25", "r.material.metallic = 0.250000"},
        {"r.material.metallic abc", "usage: r.material.metallic <0..1|off>"},
        {"r.material.metallic", "r.material.metallic = 0.250000"},
        {"r.material.metallic 0.5xyz", "usage: r.material.metallic <0..1|off>"},
        {"r.material.metallic 1.7", "r.material.metallic = 1.000000"},
        {"r.material.metallic -0.5", "r.material.metallic = -0.500000"},
        {"r.material.metallic off", "r.material.metallic = off"},
        {"r.material.metallic", "r.material.metallic = -1.000000"},
        {"r.material.roughness .75kg", "usage: r.material.roughness <0..1|off>"},
        {"r.material.roughness x1", "usage: r.material.roughness <0..1|off>"},
        {"r.material.roughness 2", "r.material.roughness = 1.000000"},
        {"r.material.roughness off", "r.material.roughness = off"},
        {"r.material.roughness 1e40", "usage: r.material.roughness <0..1|off>"},
        {"r.material.roughness", "r.material.roughness = -1.000000"},
        {"r.material.emissive", "r.material.emissive = off"},
        {"r.material.emissive 1 2", "r.material.emissive = 1.000000 2.000000 1.000000"},
        {"r.material.emissive", "r.material.emissive = 1.000000 2.000000 1.000000"},
        {"r.material.emissive off", "r.material.emissive = off"},
        {"r.material.emissive", "r.material.emissive = off"},
        {"r.material.emissive 3", "r.material.emissive = 3.000000 3.000000 3.000000"},
        {"r.material.emissive -0.5 4.5 1e6 junk", "r.material.emissive = -0.500000 4.500000 1000000.000000"},
        {"r.material.emissive 1 4.5x 1", "usage: r.material.emissive <v>|<r> <g> <b>|off"},
        {"r.material.emissive 1 abc", "usage: r.material.emissive <v>|<r> <g> <b>|off"},
        {"r.material.emissive abc", "usage: r.material.emissive <v>|<r> <g> <b>|off"},
        {"r.material.emissive nan", "usage: r.material.emissive <v>|<r> <g> <b>|off"},
        {"r.material.emissive 1 1 inf", "usage: r.material.emissive <v>|<r> <g> <b>|off"},
        {"r.material.emissive OFF", "usage: r.material.emissive <v>|<r> <g> <b>|off"},
        {"r.material.emissive", "r.material.emissive = -0.500000 4.500000 1000000.000000"},
        {"r.material.transmission", "r.material.transmission = -1.000000"},
        {"r.material.transmission -1", "r.material.transmission = 0.000000"},
        {"r.material.transmission 0.4kg", "usage: r.material.transmission <0..1|off>"},
        {"r.material.transmission 0.4", "r.material.transmission = 0.400000"},
        {"r.material.transmission 7", "r.material.transmission = 1.000000"},
        {"r.material.transmission nan", "usage: r.material.transmission <0..1|off>"},
        {"r.material.transmission abc", "usage: r.material.transmission <0..1|off>"},
        {"r.material.transmission 1e40", "usage: r.material.transmission <0..1|off>"},
        {"r.material.transmission off", "r.material.transmission = -1.000000"},
        {"r.material.ior", "r.material.ior = -1.000000"},
        {"r.material.ior 0.5", "r.material.ior = 1.010000"},
        {"r.material.ior 1.5x", "usage: r.material.ior <float|off>"},
        {"r.material.ior 1.5", "r.material.ior = 1.500000"},
        {"r.material.ior -1", "r.material.ior = 1.010000"},
        {"r.material.ior nan", "usage: r.material.ior <float|off>"},
        {"r.material.ior abc", "usage: r.material.ior <float|off>"},
        {"r.material.ior", "r.material.ior = 1.010000"},
        {"r.material.ior off", "r.material.ior = -1.000000"},
        {"r.ssr.distance 12.5m", "usage: r.ssr.distance <float>"},
        {"r.ssr.distance 12.5", "r.ssr.distance = 12.500000"},
        {"r.ssr.distance abc", "usage: r.ssr.distance <float>"},
        {"r.ssr.distance -3", "r.ssr.distance = 0.000000"},
        {"r.ssr.distance off", "usage: r.ssr.distance <float>"},
        {"r.ssr.distance", "r.ssr.distance = 0.000000"},
        {"r.ssr.distance 0x1p4", "usage: r.ssr.distance <float>"},
        {"r.ssr.distance nan", "usage: r.ssr.distance <float>"},
        {"r.ssr.distance inf", "usage: r.ssr.distance <float>"},
        {"r.taa.sharp", "r.taa.sharp = 0.300000"},
        {"r.taa.sharp -1", "r.taa.sharp = 0.000000"},
        {"r.taa.sharp 0.5xyz", "usage: r.taa.sharp <float>"},
        {"r.taa.sharp 0.5", "r.taa.sharp = 0.500000"},
        {"r.taa.sharp abc", "usage: r.taa.sharp <float>"},
        {"r.taa.sharp off", "usage: r.taa.sharp <float>"},
        {"r.taa.sharp", "r.taa.sharp = 0.500000"},
        {"r.taa.sharp NaN", "r.taa.sharp = 0.000000"},
        {"r.taa.sharp 1e39", "usage: r.taa.sharp <float>"},
        {"r.taa.sharp -inf", "usage: r.taa.sharp <float>"},
        {"r.taa.sharp 0x1.8p-1", "usage: r.taa.sharp <float>"},
        {"r.taa.sharp +0.75", "r.taa.sharp = 0.750000"},
        {"r.bloom.intensity", "r.bloom.intensity = 0.600000"},
        {"r.bloom.intensity 2x", "usage: r.bloom.intensity <float>"},
        {"r.bloom.intensity 2", "r.bloom.intensity = 2.000000"},
        {"r.bloom.intensity abc", "usage: r.bloom.intensity <float>"},
        {"r.bloom.intensity nan", "r.bloom.intensity = 0.000000"},
        {"r.bloom.threshold", "r.bloom.threshold = 1.000000"},
        {"r.bloom.threshold -4", "r.bloom.threshold = 0.000000"},
        {"r.bloom.threshold off", "usage: r.bloom.threshold <float>"},
        {"r.bloom.threshold 0.5", "r.bloom.threshold = 0.500000"},
        {"r.bloom.radius", "r.bloom.radius = 4.000000"},
        {"r.bloom.radius -2", "r.bloom.radius = 0.000000"},
        {"r.bloom.radius 1e39", "usage: r.bloom.radius <float>"},
        {"r.bloom.radius NaN", "r.bloom.radius = 0.000000"},
        {"r.vrs.rate abc", "r.vrs.rate = 2 (rate byte 10)"},
        {"r.vrs.rate 1", "r.vrs.rate = 1 (rate byte 5)"},
        {"r.vrs.rate 1x", "r.vrs.rate = 2 (rate byte 10)"},
        {"r.vrs.rate 7", "r.vrs.rate = 2 (rate byte 10)"},
        {"r.vrs.rate 0", "r.vrs.rate = 0 (rate byte 0)"},
        {"r.vrs.rate -1", "r.vrs.rate = 2 (rate byte 10)"},
        {"r.vrs.rate", "r.vrs.rate byte = 10"},
        {"r.rvt.visualize 12", "r.rvt.visualize = 12 (frames per log)"},
        {"r.rvt.visualize 12fps", "usage: r.rvt.visualize <frames>"},
        {"r.rvt.visualize abc", "usage: r.rvt.visualize <frames>"},
        {"r.rvt.visualize", "r.rvt.visualize = 12 (frames per log)"},
        {"r.rvt.visualize -5", "r.rvt.visualize = 0 (frames per log)"},
        {"r.rvt.visualize", "r.rvt.visualize = 0 (frames per log)"},
        {"r.shadow.cascades 2", "r.shadow.cascades = 2"},
        {"r.shadow.cascades 3x", "usage: r.shadow.cascades <1..4>"},
        {"r.shadow.cascades abc", "usage: r.shadow.cascades <1..4>"},
        {"r.shadow.cascades", "r.shadow.cascades = 2"},
        {"r.shadow.cascades 0", "r.shadow.cascades = 1"},
        {"r.shadow.cascades 9", "r.shadow.cascades = 4"},
        {"r.shadow.cascades off", "usage: r.shadow.cascades <1..4>"},
        {"r.scene.skipslot 7", "r.scene.skipslot = 7"},
        {"r.scene.skipslot 8th", "usage: r.scene.skipslot <-1..568>"},
        {"r.scene.skipslot 7.9", "usage: r.scene.skipslot <-1..568>"},
        {"r.scene.skipslot abc", "usage: r.scene.skipslot <-1..568>"},
        {"r.scene.skipslot 99999999999", "usage: r.scene.skipslot <-1..568>"},
        {"r.scene.skipslot", "r.scene.skipslot = 7"},
        {"r.scene.skipslot -9", "r.scene.skipslot = -1"},
        {"r.scene.skipslot 600", "r.scene.skipslot = 568"},
        {"r.profilegpu.auto 5", "r.profilegpu.auto: reporting in 5 frames"},
        {"r.profilegpu.auto 5x", "usage: r.profilegpu.auto [frames]"},
        {"r.profilegpu.auto abc", "usage: r.profilegpu.auto [frames]"},
        {"r.profilegpu.auto -3", "r.profilegpu.auto: reporting in 1 frames"},
        {"r.profilegpu.auto", "r.profilegpu.auto: reporting in 60 frames"},
        {"r.exposure -2", "r.exposure = -2.000000"},
        {"r.exposure abc", "usage: r.exposure <stops>"},
        {"r.exposure", "r.exposure = -2.000000"},
        {"r.tonemap", "r.tonemap = aces"},
        {"r.tonemap 5", "usage: r.tonemap aces|reinhard|agx|pbrneutral|linear"},
        {"r.tonemap ACES", "usage: r.tonemap aces|reinhard|agx|pbrneutral|linear"},
        {"r.tonemap reinhardt", "usage: r.tonemap aces|reinhard|agx|pbrneutral|linear"},
        {"r.tonemap pbr-neutral", "r.tonemap = pbrneutral"},
        {"r.tonemap 1 4", "r.tonemap = reinhard"},
        {"r.tonemap agx", "r.tonemap = agx"},
        {"r.tonemap linear", "r.tonemap = linear"},
        {"r.tonemap 1x", "usage: r.tonemap aces|reinhard|agx|pbrneutral|linear"},
        {"r.tonemap", "r.tonemap = linear"},
        {"r.vignette -1", "r.vignette = 0.000000"},
        {"r.dither", "r.dither = 0.003922"},
        {"r.dither x", "usage: r.dither <float>"},
        {"r.lensflare 0.2", "r.lensflare = 0.200000"},
        {"r.grade.saturation nan", "r.grade.saturation = 0.000000"},
        {"r.grade.contrast 1.5x", "usage: r.grade.contrast <scale>"},
        {"r.grade.contrast 1.5", "r.grade.contrast = 1.500000"},
        {"r.grade.contrast abc", "usage: r.grade.contrast <scale>"},
        {"r.ibl.specular -0.1", "r.ibl.specular = 0.000000"},
        {"r.ibl.diffuse abc", "usage: r.ibl.diffuse <scale>"},
        {"r.ibl.diffuse 0.25", "r.ibl.diffuse = 0.250000"},
        {"r.ambient.mesh", "r.ambient.mesh = 0.000000 0.000000 0.000000 (x0.000000)"},
        {"r.ambient.mesh 0.1 0.1 0.1", "r.ambient.mesh = 0.100000 0.100000 0.100000 (x1.000000)"},
        {"r.ambient.mesh 0.1 0.2", "usage: r.ambient.mesh <v> | <r> <g> <b> [intensity]"},
        {"r.ambient.mesh 0.5 0.2 0.3 2 junk", "r.ambient.mesh = 0.500000 0.200000 0.300000 (x2.000000)"},
        {"r.ambient.mesh 0.7 x 0.3", "usage: r.ambient.mesh <v> | <r> <g> <b> [intensity]"},
        {"r.ambient.mesh 0.7 0.3 0.3 abc", "usage: r.ambient.mesh <v> | <r> <g> <b> [intensity]"},
        {"r.ambient.mesh abc", "usage: r.ambient.mesh <v> | <r> <g> <b> [intensity]"},
        {"r.ambient.mesh", "r.ambient.mesh = 0.500000 0.200000 0.300000 (x2.000000)"},
        {"r.ambient.mesh -1 0.2 nan -4", "r.ambient.mesh = 0.000000 0.200000 0.000000 (x0.000000)"},
        {"r.ambient.mesh 0.25", "r.ambient.mesh = 0.250000 0.250000 0.250000 (x1.000000)"},
        {"r.ambient.mesh -3", "r.ambient.mesh = 0.000000 0.000000 0.000000 (x0.000000)"},
        {"r.fog.density -1", "r.fog.density = 0.000000"},
        {"r.fog.density abc", "usage: r.fog.density <float>"},
        {"r.fog.height 0.3m", "usage: r.fog.height <float>"},
        {"r.fog.height 0.3", "r.fog.height = 0.300000"},
        {"r.fog.godrays nan", "usage: r.fog.godrays <float>"},
        {"r.fog.godrays 0.5", "r.fog.godrays = 0.500000"},
        {"r.aerial.maxdist", "r.aerial.maxdist = 32000.000000"},
        {"r.aerial.maxdist 5", "r.aerial.maxdist = 100.000000"},
        {"r.aerial.maxdist nan", "r.aerial.maxdist = 100.000000"},
        {"r.aerial.maxdist 5000", "r.aerial.maxdist = 5000.000000"},
        {"r.aerial.maxdist off", "usage: r.aerial.maxdist <float>"},
        {"r.aerial.density -2", "r.aerial.density = 0.000000"},
        {"r.aerial.density", "r.aerial.density = 0.000000"},
    };
    for (const CommandCase& c : cases) {
        EXPECT_EQ(console.Execute(c.line), c.reply) << c.line;
    }
    EXPECT_EQ(renderer->settings.materialMetallic, -1.0f);
    EXPECT_TRUE(renderer->settings.materialEmissiveOverride);
    EXPECT_EQ(renderer->settings.materialEmissive, glm::vec3(-0.5f, 4.5f, 1.0e6f));
    EXPECT_EQ(renderer->settings.materialTransmission, -1.0f);
    EXPECT_EQ(renderer->settings.materialIor, -1.0f);
    EXPECT_EQ(renderer->settings.shadowCascades, 4u);
    EXPECT_EQ(renderer->settings.sceneSkipSlot, 568);
    EXPECT_EQ(renderer->settings.vrsRate, 10u);
    EXPECT_EQ(renderer->settings.taaSharpen, 0.75f);
    EXPECT_EQ(renderer->settings.exposure, -2.0f);
    EXPECT_EQ(renderer->settings.tonemap, 4u);
    EXPECT_EQ(renderer->settings.ambientMesh, glm::vec4(0.0f));
    EXPECT_EQ(renderer->settings.aerialMaxDistance, 5000.0f);
    EXPECT_EQ(renderer->settings.fogGodrays, 0.5f);
    EXPECT_EQ(renderer->settings.bloomIntensity, 0.0f);
    EXPECT_EQ(renderer->settings.bloomThreshold, 0.5f);
    EXPECT_EQ(renderer->settings.bloomRadius, 0.0f);

    // The mesh-shader family comes only with its registrar, which runs only
    // on a device with mesh shading.
    for (const char* name : {"r.meshshader_demo", "r.meshlet_demo", "r.meshlet.colorize", "r.pom", "r.pom.shadow",
                             "r.clouds", "r.meshlet.static"}) {
        EXPECT_EQ(console.HasCommand(name), renderer->device->GetCaps().meshShader) << name;
    }
}

// Toggles: off only for the exact "0", the first argument only; every toggle
// the registrar table and the cull pipeline register.
TEST_F(RendererCommandsTest, TogglesTurnOffOnlyOnZero) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    for (const std::string name :
         {"r.taa", "r.fxaa", "r.bloom", "r.debug.ground", "r.ground.plane", "r.debug.frustum", "r.ssr",
          "r.rt.refraction", "r.ddgi", "r.dh.demo", "r.spotlight.test", "r.terrain.test", "r.upscale",
          "r.reflection.probe.gizmo", "r.sky", "r.fog", "r.aerial"}) {
        const std::vector<CommandCase> cases = {
            {" off", " = 1"}, {" 0 1", " = 0"}, {"", " = 0"}, {" 00", " = 1"}, {" false", " = 1"}, {" 0", " = 0"},
        };
        for (const CommandCase& c : cases) {
            EXPECT_EQ(console.Execute(name + c.line), name + c.reply) << name + c.line;
        }
    }
    EXPECT_FALSE(renderer->settings.groundPlane);
    EXPECT_FALSE(renderer->settings.taa);
    EXPECT_FALSE(renderer->settings.fxaa);

    // Only a device with a shading-rate attachment may turn VRS on.
    const bool vrs = renderer->device->GetCaps().attachmentShadingRate;
    EXPECT_EQ(console.Execute("r.vrs.enable 1"),
              vrs ? "r.vrs.enable = 1" : "r.vrs.enable: device does not support attachment VRS");
    EXPECT_EQ(console.Execute("r.vrs.enable 0"), "r.vrs.enable = 0");
    EXPECT_EQ(console.Execute("r.vrs ignored words"),
              std::string("r.vrs: device VRS=") + (vrs ? "supported" : "unsupported") +
                  ", sample map 4x3, coarse tiles=8/12");
    EXPECT_FALSE(renderer->settings.vrsEnable);
    EXPECT_EQ(console.Execute("r.async.skinning 0 1"), "r.async.skinning = 0");
    EXPECT_EQ(console.Execute("r.async.skinning.check"), "r.async.skinning.check: not armed");
}

// r.debug.frustum captures the camera only when it turns from off to on.
TEST_F(RendererCommandsTest, DebugFrustumCapturesOnlyOnTheTurnOn) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const glm::mat4 first = glm::mat4(2.0f);
    const glm::mat4 second = glm::mat4(3.0f);
    const struct {
        glm::mat4 camera;
        const char* line;
        glm::mat4 captured;
    } cases[] = {
        {first, "r.debug.frustum 1", first},  {second, "r.debug.frustum 1", first},
        {second, "r.debug.frustum", first},   {second, "r.debug.frustum 0", first},
        {second, "r.debug.frustum 1", second},
    };
    for (const auto& c : cases) {
        renderer->lastViewProj = c.camera;
        (void)console.Execute(c.line);
        EXPECT_EQ(renderer->settings.frozenFrustum, c.captured) << c.line;
    }
}

// r.taa restarts the TAA history on every call with an argument, whatever
// the value; r.upscale asks for an upscaler reset only when it changes.
TEST_F(RendererCommandsTest, TemporalTogglesRestartTheirHistories) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    rhi::RendererSettings& s = renderer->settings;
    const struct {
        const char* line;
        bool validAfter;
    } taaCases[] = {{"r.taa", true}, {"r.taa 1", false}, {"r.taa 0", false}, {"r.taa off", false}};
    for (const auto& c : taaCases) {
        s.taaHistoryValid = true;
        (void)console.Execute(c.line);
        EXPECT_EQ(s.taaHistoryValid, c.validAfter) << c.line;
    }
    const struct {
        const char* line;
        bool resetAfter;
    } upscaleCases[] = {{"r.upscale", false}, {"r.upscale 1", false}, {"r.upscale 0", true}, {"r.upscale 0", false}};
    for (const auto& c : upscaleCases) {
        s.upscaleHistoryReset = false;
        (void)console.Execute(c.line);
        EXPECT_EQ(s.upscaleHistoryReset, c.resetAfter) << c.line;
    }
}

// r.renderScale clamps into 0.25..1; only a change by more than 0.0001 is
// stored, rebuilds every size-dependent target at the display size and asks
// for an upscaler reset. What is no finite number (the usage reply), and the
// word "nan" (read, never stored), change nothing.
TEST_F(RendererCommandsTest, RenderScaleResizesOnlyOnAChange) {
    windowWidth = 96;
    windowHeight = 64;
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    LogCapture log;
    const struct {
        const char* line;
        const char* reply;
        bool resized;
        std::uint32_t renderWidth, renderHeight;
    } cases[] = {
        {"r.renderScale", "r.renderScale = 1.000000", false, 96, 64},
        {"r.renderScale 0.1", "r.renderScale = 0.250000", true, 24, 16},
        {"r.renderScale 0.25", "r.renderScale = 0.250000", false, 24, 16},
        {"r.renderScale 0.25005", "r.renderScale = 0.250000", false, 24, 16},
        {"r.renderScale 3", "r.renderScale = 1.000000", true, 96, 64},
        {"r.renderScale 1", "r.renderScale = 1.000000", false, 96, 64},
        {"r.renderScale abc", "usage: r.renderScale <0.25..1.0>", false, 96, 64},
        {"r.renderScale nan", "r.renderScale = 1.000000", false, 96, 64},
        {"r.renderScale 0.5x", "usage: r.renderScale <0.25..1.0>", false, 96, 64},
        {"r.renderScale 0.5", "r.renderScale = 0.500000", true, 48, 32},
        {"r.renderScale -inf", "usage: r.renderScale <0.25..1.0>", false, 48, 32},
        {"r.renderScale -1e30", "r.renderScale = 0.250000", true, 24, 16},
        {"r.renderScale 1e39", "usage: r.renderScale <0.25..1.0>", false, 24, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.Clear();
        renderer->settings.upscaleHistoryReset = false;
        EXPECT_EQ(console.Execute(c.line), c.reply);
        EXPECT_EQ(log.Contains("HDR render target created"), c.resized);
        EXPECT_EQ(renderer->settings.upscaleHistoryReset, c.resized);
        EXPECT_EQ(renderer->renderWidth, c.renderWidth);
        EXPECT_EQ(renderer->renderHeight, c.renderHeight);
        EXPECT_EQ(renderer->displayWidth, 96u);
        EXPECT_EQ(renderer->displayHeight, 64u);
    }
    // Every size-dependent target followed, and the rebuilt commands answer.
    const rhi::BloomMipExtents mips = rhi::ComputeBloomMipExtents({24, 16});
    EXPECT_EQ(renderer->bloom->LevelExtents()[0].width, mips.mip0.width);
    EXPECT_EQ(renderer->bloom->LevelExtents()[1].height, mips.mip1.height);
    EXPECT_NE(renderer->upscaler->Images().Image(0).image, VK_NULL_HANDLE);
    EXPECT_EQ(console.Execute("r.renderScale"), "r.renderScale = 0.250000");
    EXPECT_EQ(console.Execute("r.taa off"), "r.taa = 1");
    // The suite's next test starts at the full size.
    EXPECT_EQ(console.Execute("r.renderScale 1"), "r.renderScale = 1.000000");
}

/// The number a "<name> = <value>" reply ends with.
float ReplyValue(const std::string& reply) {
    return std::stof(reply.substr(reply.find(" = ") + 3));
}

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, const char* what) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " component " << i;
    }
}

// The sun commands pin the sun: angles read back from the direction, a new
// angle keeps the other one and gives a unit direction; a word changes
// nothing; r.sun.reset (arguments ignored) clears the pin and the spin but
// keeps the direction. No command of the tone, fog or sun families touches a
// temporal history.
TEST_F(RendererCommandsTest, SunCommandsPinTheSunAndResetHandsItBack) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    Renderer& r = *renderer;
    rhi::RendererSettings& s = r.settings;
    s.taaHistoryValid = true;
    s.upscaleHistoryReset = false;
    s.ptAccumulatedFrames = 7;

    // The default direction (0.3, 1, 0.5).
    EXPECT_NEAR(ReplyValue(console.Execute("r.sun.elevation")), 59.75f, 0.01f);
    const float azimuth = ReplyValue(console.Execute("r.sun.azimuth"));
    EXPECT_NEAR(azimuth, 59.04f, 0.01f);

    EXPECT_EQ(console.Execute("r.sun.elevation abc"), "usage: r.sun.elevation <degrees>");
    EXPECT_EQ(console.Execute("r.sun.azimuth x"), "usage: r.sun.azimuth <degrees>");
    EXPECT_EQ(console.Execute("r.sun.spin fast"), "usage: r.sun.spin <deg/sec>");
    EXPECT_FALSE(r.sunOverride);
    EXPECT_EQ(r.sunDirection, glm::vec3(0.3f, 1.0f, 0.5f));

    EXPECT_EQ(console.Execute("r.sun.elevation 30"), "r.sun.elevation = 30.000000");
    EXPECT_TRUE(r.sunOverride);
    EXPECT_NEAR(glm::length(r.sunDirection), 1.0f, 1e-6f);
    EXPECT_NEAR(ReplyValue(console.Execute("r.sun.elevation")), 30.0f, 1e-4f);
    EXPECT_NEAR(ReplyValue(console.Execute("r.sun.azimuth")), azimuth, 1e-4f);

    const struct {
        const char* elevation;
        const char* azimuth;
        glm::vec3 direction;
    } angles[] = {
        {"r.sun.elevation 45", "r.sun.azimuth 90", {0.0f, 0.70710677f, 0.70710677f}},
        {"r.sun.elevation 0", "r.sun.azimuth 180", {-1.0f, 0.0f, 0.0f}},
        {"r.sun.elevation -30", "r.sun.azimuth 450", {0.0f, -0.5f, 0.8660254f}},  // not clamped
    };
    for (const auto& a : angles) {
        (void)console.Execute(a.elevation);
        (void)console.Execute(a.azimuth);
        ExpectNear(r.sunDirection, a.direction, a.azimuth);
    }

    EXPECT_EQ(console.Execute("r.sun.reset now please"), "r.sun.reset = ok (TimeOfDay back in control)");
    EXPECT_FALSE(r.sunOverride);
    ExpectNear(r.sunDirection, {0.0f, -0.5f, 0.8660254f}, "reset keeps the direction");

    const glm::vec3 before = r.sunDirection;
    EXPECT_EQ(console.Execute("r.sun.spin 0"), "r.sun.spin = 0.000000");
    EXPECT_TRUE(r.sunOverride);
    EXPECT_EQ(r.sunDirection, before);
    EXPECT_EQ(console.Execute("r.sun.spin -1e6"), "r.sun.spin = -1000000.000000");
    EXPECT_EQ(console.Execute("r.sun.reset"), "r.sun.reset = ok (TimeOfDay back in control)");
    EXPECT_EQ(s.sunSpin, 0.0f);
    EXPECT_FALSE(r.sunOverride);

    // Any finite float is taken; "nan" and infinities get the usage and
    // neither turn the sun nor pin it.
    const glm::vec3 resetDirection = r.sunDirection;
    for (const char* line : {"r.sun.elevation nan", "r.sun.elevation inf", "r.sun.azimuth -inf", "r.sun.spin nan"}) {
        const std::string name = std::string(line).substr(0, std::string(line).find(' '));
        const std::string synopsis = name == "r.sun.spin" ? "<deg/sec>" : "<degrees>";
        EXPECT_EQ(console.Execute(line), "usage: " + name + " " + synopsis) << line;
        EXPECT_EQ(r.sunDirection, resetDirection) << line;
        EXPECT_FALSE(r.sunOverride) << line;
    }

    for (const std::string line : {"r.exposure 1", "r.tonemap agx", "r.ambient.mesh 1", "r.vignette 1", "r.fog 0",
                                   "r.aerial 0", "r.fog.godrays 1", "r.aerial.maxdist 9", "r.lensflare 1"}) {
        (void)console.Execute(line);
    }
    EXPECT_TRUE(s.taaHistoryValid);
    EXPECT_FALSE(s.upscaleHistoryReset);
    EXPECT_EQ(s.ptAccumulatedFrames, 7u);
}

// The spin step of the scene draws, on a clock the test sets: the draw after
// r.sun.spin only starts the clock, the next one turns the sun by the time
// between them (from +x towards +z for a positive rate, elevation kept); a
// rate of 0 stops the clock, and a new r.sun.spin starts it afresh.
TEST_F(RendererCommandsTest, SunSpinTurnsFromTheSecondSceneDraw) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    Renderer& r = *renderer;
    std::int64_t now = 0;
    r.sunSpinClock = [&now] { return now; };
    const auto draw = [&r, &now](double seconds) {
        now = static_cast<std::int64_t>(seconds * 1e9);
        r.UpdateSceneUniforms(glm::mat4(1.0f), glm::vec3(0.0f));
    };
    (void)console.Execute("r.sun.elevation 30");
    (void)console.Execute("r.sun.azimuth 0");
    const glm::vec3 start{0.8660254f, 0.5f, 0.0f};
    ExpectNear(r.sunDirection, start, "placed");

    EXPECT_EQ(console.Execute("r.sun.spin 90"), "r.sun.spin = 90.000000");
    draw(5.0);
    ExpectNear(r.sunDirection, start, "first draw only starts the clock");
    draw(6.0);
    ExpectNear(r.sunDirection, {0.0f, 0.5f, 0.8660254f}, "one second at 90 degrees per second");
    draw(6.5);
    ExpectNear(r.sunDirection, {-0.6123724f, 0.5f, 0.6123724f}, "half a second more");

    EXPECT_EQ(console.Execute("r.sun.spin 0"), "r.sun.spin = 0.000000");
    const glm::vec3 stopped = r.sunDirection;
    draw(20.0);
    EXPECT_EQ(r.sunDirection, stopped);
    EXPECT_FALSE(r.settings.sunSpinTimeValid);

    // After a pause the clock starts again without a jump.
    (void)console.Execute("r.sun.spin -90");
    draw(100.0);
    EXPECT_EQ(r.sunDirection, stopped);
    draw(101.0);
    ExpectNear(r.sunDirection, {0.6123724f, 0.5f, 0.6123724f}, "a negative rate turns back");
    EXPECT_TRUE(r.sunOverride);
}

// After Shutdown, and after the renderer is destroyed following a failed
// start, every command replies "no renderer" and touches nothing.
TEST_F(RendererCommandsTest, CommandsOfAShutDownOrDestroyedRendererReplyNoRenderer) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    EXPECT_EQ(console.Execute("r.shadow.cascades 3"), "r.shadow.cascades = 3");
    renderer->Shutdown();
    for (const char* line : {"r.shadow.cascades 1", "r.bloom 0", "r.profilegpu", "r.scene.lite 1", "r.cull 0",
                             "r.material.metallic 0.5", "r.vrs.rate"}) {
        EXPECT_EQ(console.Execute(line), Renderer::kNoRendererReply) << line;
    }
    EXPECT_EQ(renderer->settings.shadowCascades, 3u);
    EXPECT_TRUE(renderer->settings.bloom);

    // A renderer whose start failed is destroyed by its owner; its commands
    // must not reach the freed object (a sanitizer build would report it).
    {
        auto failed = std::make_unique<Renderer>();
        failed->RegisterSettingsCommands();
        EXPECT_EQ(console.Execute("r.bloom 0"), "r.bloom = 0");
    }
    EXPECT_EQ(console.Execute("r.bloom 1"), Renderer::kNoRendererReply);
    EXPECT_EQ(console.Execute("r.ssr.distance 5"), Renderer::kNoRendererReply);
}

// A body may re-register commands, its own included, while it runs. The
// test's command has a name outside the r.* set: the console keeps it for the
// rest of the process, where it must not join the set another test lists.
TEST_F(RendererCommandsTest, ACommandThatReRegistersItselfKeepsWorking) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    renderer->RegisterRendererCommand("test.reregister", "", [](Renderer& r, const core::ConsoleArgs&) {
        r.RegisterSettingsCommands();
        r.RegisterRendererCommand("test.reregister", "", [](Renderer&, const core::ConsoleArgs&) {
            return std::string("replaced");
        });
        // Still running on the same renderer after the replacement.
        r.settings.bloom = false;
        return std::string("first");
    });
    EXPECT_EQ(console.Execute("test.reregister"), "first");
    EXPECT_FALSE(renderer->settings.bloom);
    EXPECT_EQ(console.Execute("test.reregister"), "replaced");
    // The resize path re-registers the settings; they keep working.
    renderer->Resize(80, 60);
    EXPECT_EQ(console.Execute("r.bloom 1"), "r.bloom = 1");
    // The suite's next test starts at the window's size.
    renderer->Resize(static_cast<unsigned>(windowWidth), static_cast<unsigned>(windowHeight));
}

// Without the TAA shader the TAA targets stop before their registration:
// this renderer registers none of the table's names, while the cull
// pipeline's, the profiler's and the virtual texture's commands answer as
// before. The console is the process's: commands that renderers of earlier
// tests registered stay and answer "no renderer", so what this renderer did
// is told apart by the registration numbers it handed out.
TEST_F(RendererCommandsStartTest, MissingTaaShaderRegistersNoneOfTheTable) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    std::uint64_t registeredBefore = 0;
    for (const auto& [name, command] : console.GetCommands()) {
        registeredBefore = std::max(registeredBefore, command.registration);
    }
    const std::string taaReply = console.HasCommand("r.taa") ? Renderer::kNoRendererReply : "Unknown command: r.taa";

    LogCapture log;
    renderer->shaderOverrides.applied["taa_resolve.frag"] = {};  // the lookup finds no code
    ASSERT_TRUE(InitializeRenderer());
    EXPECT_TRUE(log.Has("TAA shaders missing \xE2\x80\x94 TAA disabled"));
    EXPECT_FALSE(renderer->settings.taa);
    EXPECT_EQ(renderer->taa->Pipeline(), nullptr);
    renderer->Resize(80, 60);  // a resize stops at the same place

    for (const std::string_view name : rhi::RendererCommandTable()) {
        const auto found = console.GetCommands().find(std::string(name));
        EXPECT_TRUE(found == console.GetCommands().end() || found->second.registration <= registeredBefore) << name;
    }
    EXPECT_EQ(console.Execute("r.taa 1"), taaReply);
    EXPECT_FALSE(renderer->settings.taa);
    EXPECT_EQ(console.Execute("r.cull"), "r.cull = 1");
    EXPECT_EQ(console.Execute("r.profilegpu.auto 5"), "r.profilegpu.auto: reporting in 5 frames");
    EXPECT_EQ(console.Execute("r.rvt.enabled"), "r.rvt.enabled = 0");

    // Frames run without TAA and without jitter.
    for (int frame = 0; frame < 2; ++frame) {
        renderer->BeginFrame();
        renderer->EndFrame();
    }
    EXPECT_EQ(renderer->taa->Images().Index(), 0u);
    EXPECT_EQ(renderer->taaJitter, glm::vec2(0.0f));
}

// Every command a live renderer registers against the values a careless or
// hostile user types, alone and five times: each answers, and frames are
// recorded afterwards as before.
TEST_F(RendererCommandsTest, EveryCommandAnswersHostileValuesAndFramesRunOn) {
    // What these commands build, rebuild and spawn would outlast the test, so
    // it shuts the renderer down (checked clean) instead of handing it on.
    checkShutdown = true;
    ASSERT_TRUE(InitializeRenderer());
    // Commands that write files (a probe face dump named "0", say) write them
    // into a folder of the test's own.
    const TempDir folder;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    struct Restore {
        std::filesystem::path path;
        ~Restore() { std::filesystem::current_path(path); }
    } restore{before};
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    std::vector<std::string> names;
    for (const auto& [name, command] : console.GetCommands()) {
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // A renderer on a device with mesh shaders registers every listed name
    // and no other of its own.
    std::vector<std::string> listed;
    for (const auto& [registrar, registered] : RendererCommandNames()) {
        listed.insert(listed.end(), registered.begin(), registered.end());
    }
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> rendererNames;
    std::copy_if(names.begin(), names.end(), std::back_inserter(rendererNames),
                 [](const std::string& name) { return name.rfind("r.", 0) == 0; });
    EXPECT_EQ(listed.size(), 177u);
    EXPECT_EQ(rendererNames, listed);
    const std::vector<std::string> values = {"",           "0",          "-1",    "nan",     "inf",
                                             "-inf",       "1e30",       "-1e30", "9223372036854775808",
                                             "18446744073709551616", "4294967296", "2147483648",
                                             "1e-45",      "0x1p128",    std::string(10000, 'A')};
    for (const std::string& name : names) {
        for (const std::string& value : values) {
            std::string five = name;
            for (int i = 0; i < 5; ++i) {
                five += " " + value;
            }
            for (const std::string& line : {name + " " + value, five}) {
                EXPECT_FALSE(console.Execute(line).empty()) << line.substr(0, 80);
                // No infinity or NaN reaches a setting the passes read as a number.
                const rhi::RendererSettings& s = renderer->settings;
                for (const float number :
                     {s.exposure, s.taaSharpen, s.bloomIntensity, s.fogDensity, s.particlesAttractorStrength,
                      s.particlesAttractor.x, s.ddgiOrigin.x, renderer->sunDirection.x, renderer->sunDirection.y,
                      s.vsmMaxDistance, s.ptSssG, s.ptDofFocus}) {
                    ASSERT_TRUE(std::isfinite(number)) << line.substr(0, 80);
                }
            }
        }
    }
    for (int frame = 0; frame < 3; ++frame) {
        renderer->BeginFrame();
        renderer->EndFrame();
    }
}

// The r.* readers take a whole word: trailing text, hex floats, infinities
// and values beyond the type fail and leave the value as it was; only the
// NaN-taking reader reads the word "nan".
TEST(CommandParsing, WholeWordNumbersAndFailures) {
    float f = -7.0f;
    EXPECT_TRUE(rhi::ParseFloatWord("0.5", f));
    EXPECT_EQ(f, 0.5f);
    EXPECT_TRUE(rhi::ParseFloatWord("1e-45", f));  // a denormal is a number
    EXPECT_EQ(f, 1e-45f);
    std::int32_t i = 0;
    EXPECT_TRUE(rhi::ParseInt32Word("-2147483648", i));
    EXPECT_EQ(i, INT32_MIN);
    std::uint64_t u = 0;
    EXPECT_TRUE(rhi::ParseUnsignedWord("-1", u));  // wraps, as an unsigned conversion does
    EXPECT_EQ(u, UINT64_MAX);
    EXPECT_TRUE(rhi::ParseFloatWordOrNaN("-NaN", f));
    EXPECT_TRUE(std::isnan(f));
    for (const char* word : {"0.5xyz", " 0.5", "0x10", "abc", "", "1e39", "inf", "-Infinity", "nan", "nan(1)"}) {
        f = -7.0f;
        EXPECT_FALSE(rhi::ParseFloatWord(word, f)) << word;
        EXPECT_EQ(f, -7.0f) << word;
    }
    for (const char* word : {"0.5xyz", "inf", "nanx", "nan(1)"}) {
        f = -7.0f;
        EXPECT_FALSE(rhi::ParseFloatWordOrNaN(word, f)) << word;
        EXPECT_EQ(f, -7.0f) << word;
    }
    for (const char* word : {"7abc", "1.9", "2147483648", "", "zz", "0x10"}) {
        i = 5;
        EXPECT_FALSE(rhi::ParseInt32Word(word, i)) << word;
        EXPECT_EQ(i, 5) << word;
    }
    for (const char* word : {"1x", "18446744073709551616", "abc"}) {
        u = 5;
        EXPECT_FALSE(rhi::ParseUnsignedWord(word, u)) << word;
        EXPECT_EQ(u, 5u) << word;
    }
}

// Words that are no finite number of the command's kind, through a few
// setters of each shape (clamped float, unclamped float, an angle that pins
// the sun, an integer, a value after three others, a material override):
// each gets the command's usage reply and changes nothing it would set.
TEST(RendererSettingCommands, HostileValuesGetTheUsageAndChangeNothing) {
    Renderer renderer;
    std::vector<Renderer::Command> commands = rhi::MakeSettingsCommands();
    for (Renderer::Command& command : rhi::MakeCullCommands()) {
        commands.push_back(std::move(command));
    }
    const auto run = [&](const std::string& name, const std::vector<std::string>& args) {
        for (const Renderer::Command& command : commands) {
            if (command.name == name) {
                return command.body(renderer, args);
            }
        }
        return std::string("unknown command ") + name;
    };
    const rhi::RendererSettings& s = renderer.settings;
    using Snapshot = std::vector<float>;
    const struct {
        const char* name;
        std::vector<std::string> before;  // words ahead of the hostile one
        const char* usage;
        bool readsNaN;  // its clamp says what the word "nan" stores
        bool integer;
        std::function<Snapshot()> state;
    } rows[] = {
        {"r.taa.sharp", {}, "usage: r.taa.sharp <float>", true, false, [&] { return Snapshot{s.taaSharpen}; }},
        {"r.exposure", {}, "usage: r.exposure <stops>", false, false, [&] { return Snapshot{s.exposure}; }},
        {"r.sun.elevation", {}, "usage: r.sun.elevation <degrees>", false, false,
         [&] {
             return Snapshot{renderer.sunDirection.x, renderer.sunDirection.y, renderer.sunDirection.z,
                             renderer.sunOverride ? 1.0f : 0.0f};
         }},
        {"r.particles.attractor", {"0", "0", "0"}, "usage: r.particles.attractor <x y z> <strength>", false, false,
         [&] {
             return Snapshot{s.particlesAttractor.x, s.particlesAttractor.y, s.particlesAttractor.z,
                             s.particlesAttractorStrength};
         }},
        {"r.pt.clearcoat", {}, "usage: r.pt.clearcoat <0..1|off>", true, false,
         [&] { return Snapshot{s.ptClearcoat, static_cast<float>(s.ptAccumulatedFrames)}; }},
        {"r.shadow.cascades", {}, "usage: r.shadow.cascades <1..4>", false, true,
         [&] { return Snapshot{static_cast<float>(s.shadowCascades)}; }},
        {"r.scene.skipslot", {}, "usage: r.scene.skipslot <-1..568>", false, true,
         [&] { return Snapshot{static_cast<float>(s.sceneSkipSlot)}; }},
    };
    const std::string letters(10000, 'A');
    const std::vector<std::string> notFloats = {"inf", "-inf", "+inf", "INFINITY", "0x1p128", "0x10", "1e39",
                                                "-1e39", "0.5xyz", "1e", "--1", "+", "", letters};
    const std::vector<std::string> notIntegers = {"1.9",  "12abc", "2147483648", "-2147483649", "9223372036854775808",
                                                  "18446744073709551616", "1e3", "0x10", "nan", "inf", " 3", letters};
    renderer.settings.ptAccumulatedFrames = 17;
    for (const auto& row : rows) {
        std::vector<std::string> words = row.integer ? notIntegers : notFloats;
        if (!row.integer && !row.readsNaN) {
            words.push_back("nan");
        }
        for (const std::string& word : words) {
            const Snapshot before = row.state();
            std::vector<std::string> args = row.before;
            args.push_back(word);
            EXPECT_EQ(run(row.name, args), row.usage) << row.name << " '" << word.substr(0, 20) << "'";
            EXPECT_EQ(row.state(), before) << row.name << " '" << word.substr(0, 20) << "'";
        }
    }
}

TEST(CommandParsing, RepliesAndClamps) {
    EXPECT_EQ(rhi::Reply("r.x", true), "r.x = 1");
    EXPECT_EQ(rhi::Reply("r.x", 0.6f), "r.x = 0.600000");
    EXPECT_EQ(rhi::Reply("r.x", 0.125f, 2), "r.x = 0.12");  // round half to even, as "%.2f"
    EXPECT_EQ(rhi::Reply("r.x", std::int64_t{-3}), "r.x = -3");
    EXPECT_EQ(rhi::ReplyUnsigned("r.x", 4294967295u), "r.x = 4294967295");
    EXPECT_EQ(rhi::UsageReply("r.x", "<float>"), "usage: r.x <float>");
    EXPECT_TRUE(rhi::IsOffWord("off"));
    EXPECT_FALSE(rhi::IsOffWord("Off"));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value, low, high, expected;
    } clamps[] = {{nan, 0.25f, 1.0f, 0.25f}, {-1.0f, 0.0f, inf, 0.0f}, {3.0f, 0.25f, 1.0f, 1.0f},
                  {0.5f, 0.25f, 1.0f, 0.5f}, {inf, 0.0f, inf, inf},      {-inf, 0.0f, inf, 0.0f}};
    for (const auto& c : clamps) {
        EXPECT_EQ(rhi::ClampSetting(c.value, c.low, c.high), c.expected) << c.value;
    }
}

// Each registrar registers the names the command list gives it, in its
// order. The settings table lists each of its names once, restricted to the
// families built, and none of the other registrars' commands is among them.
TEST(RendererCommandTable, BuiltFamiliesRegisterInTableOrder) {
    const auto listed = RendererCommandNames();
    ASSERT_EQ(listed.size(), 5u) << "tests/rhi/settings/renderer_command_names.txt not read";
    EXPECT_EQ(NamesOf(rhi::MakeCullCommands()), listed.at("SetupCullPipeline"));
    EXPECT_EQ(NamesOf(rhi::MakeMeshShaderCommands()), listed.at("SetupMeshShaderPipeline"));
    EXPECT_EQ(NamesOf(rhi::MakeRVTCommands()), listed.at("InitializeRVT"));
    EXPECT_EQ(NamesOf(rhi::MakeSettingsCommands()), listed.at("CreateTAATargets"));
    EXPECT_EQ(listed.at("Initialize"), (std::vector<std::string>{"r.profilegpu", "r.profilegpu.auto"}));

    const auto table = rhi::RendererCommandTable();
    ASSERT_EQ(std::vector<std::string>(table.begin(), table.end()), listed.at("CreateTAATargets"));
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(rhi::RendererCommandTableIndex(table[i]), i) << table[i];  // no name twice
    }
    for (const auto& [registrar, names] : listed) {
        if (registrar == "CreateTAATargets") {
            continue;
        }
        for (const std::string& name : names) {
            EXPECT_EQ(rhi::RendererCommandTableIndex(name), table.size()) << registrar << " " << name;
        }
    }
}

// The help texts of the material-override, reflection and debug-drawing
// commands, in registration order.
TEST(RendererCommandTable, MaterialReflectionAndDebugDrawingHelpTexts) {
    const std::vector<std::string> family = {"r.debug.ground",         "r.ground.plane",      "r.debug.frustum",
                                             "r.ssr",                  "r.ssr.distance",      "r.material.metallic",
                                             "r.material.roughness",   "r.material.emissive", "r.material.transmission",
                                             "r.material.ior"};
    std::vector<std::pair<std::string, std::string>> help;
    for (const Renderer::Command& command : rhi::MakeSettingsCommands()) {
        if (std::find(family.begin(), family.end(), command.name) != family.end()) {
            help.emplace_back(command.name, command.help);
        }
    }
    const std::vector<std::pair<std::string, std::string>> expected = ExpectedHelpTexts(
        {"r.debug.ground", "r.ground.plane", "r.debug.frustum", "r.ssr", "r.ssr.distance", "r.material.metallic",
         "r.material.roughness", "r.material.emissive", "r.material.transmission", "r.material.ior"});
    EXPECT_EQ(help, expected);
}

// The help texts of the anti-aliasing, bloom and resolution commands, as
// `help` lists them, in registration order.
TEST(RendererCommandTable, AntiAliasingHelpTexts) {
    const std::vector<std::string> family = {"r.taa",          "r.taa.sharp", "r.bloom",
                                             "r.bloom.intensity", "r.bloom.threshold", "r.bloom.radius",
                                             "r.fxaa",         "r.upscale",   "r.renderScale"};
    std::vector<std::pair<std::string, std::string>> help;
    for (const Renderer::Command& command : rhi::MakeSettingsCommands()) {
        if (std::find(family.begin(), family.end(), command.name) != family.end()) {
            help.emplace_back(command.name, command.help);
        }
    }
    const std::vector<std::pair<std::string, std::string>> expected =
        ExpectedHelpTexts({"r.taa", "r.taa.sharp", "r.bloom", "r.bloom.intensity", "r.bloom.threshold",
                           "r.bloom.radius", "r.fxaa", "r.upscale", "r.renderScale"});
    EXPECT_EQ(help, expected);
}

// The help texts of the tone, fog and sun commands, as `help` lists them.
TEST(RendererCommandTable, ToneFogAndSunHelpTexts) {
    std::map<std::string, std::string> help;
    for (const Renderer::Command& command : rhi::MakeSettingsCommands()) {
        help[command.name] = command.help;
    }
    const std::vector<std::pair<std::string, std::string>> expected = ExpectedHelpTexts({"r.exposure",
                                                                                         "r.tonemap",
                                                                                         "r.grade.saturation",
                                                                                         "r.grade.contrast",
                                                                                         "r.vignette",
                                                                                         "r.dither",
                                                                                         "r.lensflare",
                                                                                         "r.ibl.specular",
                                                                                         "r.ibl.diffuse",
                                                                                         "r.ambient.mesh",
                                                                                         "r.fog",
                                                                                         "r.fog.density",
                                                                                         "r.fog.height",
                                                                                         "r.fog.godrays",
                                                                                         "r.aerial",
                                                                                         "r.aerial.maxdist",
                                                                                         "r.aerial.density",
                                                                                         "r.sun.elevation",
                                                                                         "r.sun.azimuth",
                                                                                         "r.sun.spin",
                                                                                         "r.sun.reset"});
    for (const auto& [name, text] : expected) {
        EXPECT_EQ(help[name], text) << name;
    }
}

// The help texts of the variable-rate-shading and test-scene commands.
TEST(RendererCommandTable, VariableRateAndTestSceneHelpTexts) {
    std::map<std::string, std::string> help;
    for (const Renderer::Command& command : rhi::MakeSettingsCommands()) {
        help[command.name] = command.help;
    }
    const std::vector<std::pair<std::string, std::string>> expected =
        ExpectedHelpTexts({"r.vrs", "r.vrs.enable", "r.vrs.rate", "r.dh.demo", "r.terrain.test"});
    for (const auto& [name, text] : expected) {
        EXPECT_EQ(help[name], text) << name;
    }
}

}  // namespace
}  // namespace kavo::test
