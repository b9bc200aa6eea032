// The r.* commands of a live renderer: the reply and parsing conventions of
// every float and integer command, and commands that outlive their renderer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/renderer.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

struct CommandCase {
    const char* line;
    const char* reply;
};

class RendererCommandsTest : public WindowedRendererTest {};

// Not a number, a number with trailing text, below and above the range, and
// "off", for every float and integer command a live renderer registers; each
// row's reply shows the value stored (no-argument rows read it back).
TEST_F(RendererCommandsTest, NumberCommandsFollowTheReplyConventions) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const std::vector<CommandCase> cases = {
        {"r.material.metallic 0.25", "r.material.metallic = 0.250000"},
        {"r.material.metallic abc", "usage: r.material.metallic <0..1|off>"},
        {"r.material.metallic", "r.material.metallic = 0.250000"},
        {"r.material.metallic 0.5xyz", "r.material.metallic = 0.500000"},
        {"r.material.metallic 1.7", "r.material.metallic = 1.000000"},
        {"r.material.metallic -0.5", "r.material.metallic = -0.500000"},
        {"r.material.metallic off", "r.material.metallic = off"},
        {"r.material.metallic", "r.material.metallic = -1.000000"},
        {"r.material.roughness .75kg", "r.material.roughness = 0.750000"},
        {"r.material.roughness x1", "usage: r.material.roughness <0..1|off>"},
        {"r.material.roughness 2", "r.material.roughness = 1.000000"},
        {"r.material.roughness off", "r.material.roughness = off"},
        {"r.material.roughness 1e40", "usage: r.material.roughness <0..1|off>"},
        {"r.material.roughness", "r.material.roughness = -1.000000"},
        {"r.ssr.distance 12.5m", "r.ssr.distance = 12.500000"},
        {"r.ssr.distance abc", "usage: r.ssr.distance <float>"},
        {"r.ssr.distance -3", "r.ssr.distance = 0.000000"},
        {"r.ssr.distance off", "usage: r.ssr.distance <float>"},
        {"r.ssr.distance", "r.ssr.distance = 0.000000"},
        {"r.vrs.rate abc", "r.vrs.rate = 2 (rate byte 10)"},
        {"r.vrs.rate 1x", "r.vrs.rate = 1 (rate byte 5)"},
        {"r.vrs.rate 7", "r.vrs.rate = 2 (rate byte 10)"},
        {"r.vrs.rate 0", "r.vrs.rate = 0 (rate byte 0)"},
        {"r.vrs.rate -1", "r.vrs.rate = 2 (rate byte 10)"},
        {"r.vrs.rate", "r.vrs.rate byte = 10"},
        {"r.rvt.visualize 12fps", "r.rvt.visualize = 12 (frames per log)"},
        {"r.rvt.visualize abc", "r.rvt.visualize = 0 (frames per log)"},
        {"r.rvt.visualize -5", "r.rvt.visualize = 0 (frames per log)"},
        {"r.rvt.visualize", "r.rvt.visualize = 0 (frames per log)"},
        {"r.shadow.cascades 2x", "r.shadow.cascades = 2"},
        {"r.shadow.cascades abc", "usage: r.shadow.cascades <1..4>"},
        {"r.shadow.cascades", "r.shadow.cascades = 2"},
        {"r.shadow.cascades 0", "r.shadow.cascades = 1"},
        {"r.shadow.cascades 9", "r.shadow.cascades = 4"},
        {"r.shadow.cascades off", "usage: r.shadow.cascades <1..4>"},
        {"r.scene.skipslot 7th", "r.scene.skipslot = 7"},
        {"r.scene.skipslot abc", "usage: r.scene.skipslot <-1..568>"},
        {"r.scene.skipslot 99999999999", "usage: r.scene.skipslot <-1..568>"},
        {"r.scene.skipslot", "r.scene.skipslot = 7"},
        {"r.scene.skipslot -9", "r.scene.skipslot = -1"},
        {"r.scene.skipslot 600", "r.scene.skipslot = 568"},
        {"r.profilegpu.auto 5x", "r.profilegpu.auto: reporting in 5 frames"},
        {"r.profilegpu.auto abc", "r.profilegpu.auto: reporting in 1 frames"},
        {"r.profilegpu.auto -3", "r.profilegpu.auto: reporting in 1 frames"},
        {"r.profilegpu.auto", "r.profilegpu.auto: reporting in 60 frames"},
    };
    for (const CommandCase& c : cases) {
        EXPECT_EQ(console.Execute(c.line), c.reply) << c.line;
    }
    EXPECT_EQ(renderer->settings.materialMetallic, -1.0f);
    EXPECT_EQ(renderer->settings.shadowCascades, 4u);
    EXPECT_EQ(renderer->settings.sceneSkipSlot, 568);
    EXPECT_EQ(renderer->settings.vrsRate, 10u);

    // The mesh-shader family comes only with its registrar, which this
    // renderer has not got.
    for (const char* name : {"r.meshshader_demo", "r.meshlet_demo", "r.meshlet.colorize", "r.pom", "r.pom.shadow",
                             "r.clouds", "r.meshlet.static"}) {
        EXPECT_FALSE(console.HasCommand(name)) << name;
    }
}

// Toggles: off only for the exact "0", the first argument only.
TEST_F(RendererCommandsTest, TogglesTurnOffOnlyOnZero) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const std::vector<CommandCase> cases = {
        {"r.sky off", "r.sky = 1"},         {"r.sky 0 1", "r.sky = 0"}, {"r.sky 00", "r.sky = 1"},
        {"r.ssr 0", "r.ssr = 0"},           {"r.ssr", "r.ssr = 0"},     {"r.ssr false", "r.ssr = 1"},
        {"r.ground.plane 0", "r.ground.plane = 0"},
    };
    for (const CommandCase& c : cases) {
        EXPECT_EQ(console.Execute(c.line), c.reply) << c.line;
    }
    EXPECT_FALSE(renderer->settings.groundPlane);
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

// A body may re-register commands, its own included, while it runs.
TEST_F(RendererCommandsTest, ACommandThatReRegistersItselfKeepsWorking) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    renderer->RegisterRendererCommand("r.test.reregister", "", [](Renderer& r, const core::ConsoleArgs&) {
        r.RegisterSettingsCommands();
        r.RegisterRendererCommand("r.test.reregister", "", [](Renderer&, const core::ConsoleArgs&) {
            return std::string("replaced");
        });
        // Still running on the same renderer after the replacement.
        r.settings.bloom = false;
        return std::string("first");
    });
    EXPECT_EQ(console.Execute("r.test.reregister"), "first");
    EXPECT_FALSE(renderer->settings.bloom);
    EXPECT_EQ(console.Execute("r.test.reregister"), "replaced");
    // The resize path re-registers the settings; they keep working.
    renderer->Resize(80, 60);
    EXPECT_EQ(console.Execute("r.bloom 1"), "r.bloom = 1");
}

TEST(CommandParsing, LeadingNumbersAndFailures) {
    float f = -7.0f;
    EXPECT_TRUE(rhi::ParseLeadingFloat(" 0.5xyz", f));
    EXPECT_EQ(f, 0.5f);
    EXPECT_TRUE(rhi::ParseLeadingFloat("0x10", f));
    EXPECT_EQ(f, 16.0f);
    EXPECT_TRUE(rhi::ParseLeadingFloat("1e-45", f));  // a denormal is a number
    EXPECT_FALSE(rhi::ParseLeadingFloat("abc", f));
    EXPECT_FALSE(rhi::ParseLeadingFloat("1e39", f));
    EXPECT_FALSE(rhi::ParseLeadingFloat("", f));
    std::int32_t i = 0;
    EXPECT_TRUE(rhi::ParseLeadingInt32("-2147483648", i));
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_FALSE(rhi::ParseLeadingInt32("2147483648", i));
    EXPECT_EQ(rhi::ReadLeadingInt32OrZero("zz"), 0);
    EXPECT_EQ(rhi::ReadLeadingInt32OrZero("99999999999"), INT32_MAX);
}

}  // namespace
}  // namespace kavo::test
