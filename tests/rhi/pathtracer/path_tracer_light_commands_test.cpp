// The path tracer's light and denoiser commands, run on a renderer that was
// never initialised (they only edit its tables and settings): replies,
// clamps, usage texts, the records they write, the light limits and which
// lines restart the accumulation.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/pathtracer/path_tracer_denoise_commands.h"
#include "engine/rhi/private/pathtracer/path_tracer_light_commands.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/renderer.h"
#include "tests/rhi/command_test_support.h"
#include "tests/rhi/settings/expected_command_set.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

// Converts degrees to radians for the cosines SpotCones expects: 30 degrees becomes about 0.5236,
// whose cosine is about 0.866.
constexpr float kDegrees = 0.017453292f;

// GoogleTest builds a new fixture for each test, so every test starts with its own renderer, empty
// light tables and default settings. Within a test the state carries over from line to line, which
// makes the order of the lines part of what is checked.
class PathTracerLightCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The elements of a braced list are const, so each family is taken by value; the copy is
        // what lets the inner loop move its commands out. The light commands go in ahead of the
        // denoiser's.
        for (auto family : {rhi::MakePathTracerLightCommands(), rhi::MakePathTracerDenoiseCommands()}) {
            for (Renderer::Command& command : family) {
                commands.push_back(std::move(command));
            }
        }
    }

    // The line split at white space, as the console splits it, run by the
    // command its first word names.
    std::string Run(const std::string& line) {
        // An unknown name is recorded as a non-fatal failure and answered with an empty string, so
        // a mistyped row is reported by name and the rows after it still run.
        return RunCommandBody(renderer, commands, line, [](const std::string& name) {
            ADD_FAILURE() << "no command " << name;
            return std::string();
        });
    }

    // Runs the rows in order against the same tables, so a row's expected reply may depend on what
    // earlier rows stored. A mismatch prints its line and does not stop the rest.
    void RunRows(const std::vector<std::pair<std::string, std::string>>& rows) {
        for (const auto& [line, reply] : rows) {
            EXPECT_EQ(Run(line), reply) << line;
        }
    }

    // Returns the renderer's own tables by reference, so the tests read what a command has just
    // written and not a snapshot.
    rhi::PTLightTables& Tables() { return renderer.pathTracer->Lights(); }
    // Needs at least one point light. With a count of zero the cast turns -1 into a huge index and
    // at() throws, so tests assert that a light was made before they call this.
    rhi::PTLight& LastPoint() { return Tables().points.at(static_cast<std::size_t>(Tables().pointCount - 1)); }

    Renderer renderer;
    std::vector<Renderer::Command> commands;
};

// Starts with no light, makes one with a bad intensity, adds a second, then edits it. The colour,
// radius and spot commands act on the light added last.
TEST_F(PathTracerLightCommands, PointLightRepliesAndRecords) {
    // With no light, a complete value is answered with "no light", while radius and spot without a
    // value still reply ok. The last row gives an intensity of -5, which is accepted and stored as
    // 0.
    RunRows({
        {"r.pt.light", "r.pt.light: 0 light(s)"},
        {"r.pt.light.color 1 0.5 0.2", "r.pt.light.color: no light"},
        // Without a colour nothing changes, and the reply says how to give one.
        {"r.pt.light.color", "usage: r.pt.light.color <r g b>"},
        {"r.pt.light.radius 1", "r.pt.light.radius: no light"},
        {"r.pt.light.radius", "r.pt.light.radius: ok"},
        {"r.pt.light.spot 0 -1 0 30", "r.pt.light.spot: no light"},
        {"r.pt.light.spot", "r.pt.light.spot: ok"},
        {"r.pt.light 1 2 3", "usage: r.pt.light <x y z intensity|off>"},
        {"r.pt.light 1 2 3 -5", "r.pt.light: 1 light"},
    });
    // Fatal on purpose: LastPoint below would throw on an empty table.
    ASSERT_EQ(Tables().pointCount, 1);
    // A copy, not a reference, so that it can be compared with the first slot after more commands
    // have run.
    const rhi::PTLight made = LastPoint();
    EXPECT_EQ(made.posInt, glm::vec4(1.0f, 2.0f, 3.0f, 0.0f));
    // A new light is white with radius 0; the radius shares this vector with the colour, in w.
    EXPECT_EQ(made.colRad, glm::vec4(1.0f, 1.0f, 1.0f, 0.0f));
    // No cone is stored as a zero axis with an outer cosine of -1. The inner value of -2 checked
    // next lies below every real cosine, so it cannot be mistaken for an angle.
    EXPECT_EQ(made.spotAxisCos, glm::vec4(0.0f, 0.0f, 0.0f, -1.0f));
    EXPECT_EQ(made.spotInner, glm::vec4(-2.0f, 0.0f, 0.0f, 0.0f));

    // The three refused lines add nothing, so the first good add reports 2 lights. Trailing
    // letters (10abc) and inf are refused like plain words. The radius is set before the colour so
    // that the check below can show the colour command leaving w alone.
    RunRows({
        // Every number is read before anything is written.
        {"r.pt.light 9 x 9 4", "usage: r.pt.light <x y z intensity|off>"},
        {"r.pt.light.add 0 5 0 10abc", "usage: r.pt.light.add <x y z intensity>"},
        {"r.pt.light.add 0 5 0 inf", "usage: r.pt.light.add <x y z intensity>"},
        {"r.pt.light.add 0 5 0 10", "r.pt.light.add: 2 light(s)"},
        {"r.pt.light", "r.pt.light: 2 light(s)"},
        {"r.pt.light.color 1 0.5", "usage: r.pt.light.color <r g b>"},
        {"r.pt.light.color 1 0.5 zz", "usage: r.pt.light.color <r g b>"},
        {"r.pt.light.radius 0.25", "r.pt.light.radius: ok"},
        {"r.pt.light.color 1 -0.5 0.2", "r.pt.light.color: ok"},
    });
    EXPECT_EQ(Tables().points[0].posInt, made.posInt);  // the first light untouched
    EXPECT_EQ(LastPoint().posInt, glm::vec4(0.0f, 5.0f, 0.0f, 10.0f));
    // The green of -0.5 was raised to 0.
    EXPECT_EQ(LastPoint().colRad, glm::vec4(1.0f, 0.0f, 0.2f, 0.25f));  // the radius kept

    // Each row gives the radius expected after its line. The refused abc row repeats the 2 stored
    // before it, and -1 is accepted but clamps to 0.
    const struct {
        const char* line;
        const char* reply;
        float radius;
    } radii[] = {{"r.pt.light.radius off", "r.pt.light.radius: ok", 0.0f},
                 {"r.pt.light.radius 2", "r.pt.light.radius: ok", 2.0f},
                 {"r.pt.light.radius abc", "usage: r.pt.light.radius <radius|off>", 2.0f},
                 {"r.pt.light.radius -1", "r.pt.light.radius: ok", 0.0f}};
    for (const auto& row : radii) {
        EXPECT_EQ(Run(row.line), row.reply) << row.line;
        EXPECT_EQ(LastPoint().colRad.w, row.radius) << row.line;
    }
}

// Spot cones are stored as a unit axis and cosines, so the angle limits are checked through the
// cosine of the limiting angle.
TEST_F(PathTracerLightCommands, SpotCones) {
    ASSERT_EQ(Run("r.pt.light 0 4 0 10"), "r.pt.light: 1 light");
    const auto cosOf = [](float degrees) { return std::cos(degrees * kDegrees); };
    // Each row lists the whole cone after its line, so a refused line repeats the values of the
    // row before. The outer angle is held to 1..89 degrees: 120 becomes 89 and 0.2 becomes 1. The
    // inner angle stays half a degree or more inside the outer one, so 30 with 40 gives 29.5, and
    // 0.1 is raised to 0.5. Without an inner angle the stored value is -2.
    const struct {
        const char* line;
        const char* reply;
        glm::vec3 axis;
        float outerCos;
        float innerCos;
    } rows[] = {
        {"r.pt.light.spot 0 -1 0", "usage: r.pt.light.spot <dx dy dz outerDeg [innerDeg]|off>", {0, 0, 0}, -1, -2},
        {"r.pt.light.spot 0 0 0 30", "usage: r.pt.light.spot needs a non-zero axis", {0, 0, 0}, -1, -2},
        {"r.pt.light.spot 0 -1 0 120", "r.pt.light.spot: ok", {0, -1, 0}, cosOf(89), -2},
        {"r.pt.light.spot 0 -3 0 30 40", "r.pt.light.spot: ok", {0, -1, 0}, cosOf(30), cosOf(29.5f)},
        {"r.pt.light.spot 0 -1 0 0.2 0.1", "r.pt.light.spot: ok", {0, -1, 0}, cosOf(1), cosOf(0.5f)},
        {"r.pt.light.spot 0 -1 0 x", "usage: r.pt.light.spot <dx dy dz outerDeg [innerDeg]|off>", {0, -1, 0},
         cosOf(1), cosOf(0.5f)},
        // A bad inner angle leaves the whole cone as it was.
        {"r.pt.light.spot 4 0 0 45 bad", "usage: r.pt.light.spot <dx dy dz outerDeg [innerDeg]|off>", {0, -1, 0},
         cosOf(1), cosOf(0.5f)},
        {"r.pt.light.spot 4 0 0 45 -inf", "usage: r.pt.light.spot <dx dy dz outerDeg [innerDeg]|off>", {0, -1, 0},
         cosOf(1), cosOf(0.5f)},
        {"r.pt.light.spot off", "r.pt.light.spot: ok", {0, 0, 0}, -1, -2},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Run(row.line), row.reply) << row.line;
        const rhi::PTLight& light = LastPoint();
        // The axes here lie along a coordinate axis and can be compared exactly, so (0, -3, 0)
        // must come out as (0, -1, 0). The cosines get a few units of rounding room.
        EXPECT_EQ(glm::vec3(light.spotAxisCos), row.axis) << row.line;
        EXPECT_FLOAT_EQ(light.spotAxisCos.w, row.outerCos) << row.line;
        EXPECT_FLOAT_EQ(light.spotInner.x, row.innerCos) << row.line;
    }
}

TEST_F(PathTracerLightCommands, PointLightLimitAndClear) {
    EXPECT_EQ(Run("r.pt.light.add 1 2"), "usage: r.pt.light.add <x y z intensity>");
    EXPECT_EQ(Run("r.pt.light.add"), "usage: r.pt.light.add <x y z intensity>");
    EXPECT_EQ(Run("r.pt.light.clear"), "r.pt.light.clear: ok");
    // The loop number is also the light's x, so a position tells which add wrote a slot.
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(Run("r.pt.light.add " + std::to_string(i) + " 1 0 5"),
                  "r.pt.light.add: " + std::to_string(i) + " light(s)");
    }
    // The ninth light is refused and must not overwrite the eighth: the count stays 8 and the last
    // x is still 8.
    EXPECT_EQ(Run("r.pt.light.add 9 1 0 5"), "r.pt.light.add: light limit reached");
    EXPECT_EQ(Tables().pointCount, 8);
    EXPECT_EQ(LastPoint().posInt.x, 8.0f);
    EXPECT_EQ(Run("r.pt.light off"), "r.pt.light: cleared");
    EXPECT_EQ(Tables().pointCount, 0);
    EXPECT_EQ(Run("r.pt.light"), "r.pt.light: 0 light(s)");
}

// Same course as for point lights: refusals on an empty table, one light made and replaced, then
// the table filled to its limit and emptied in two ways.
TEST_F(PathTracerLightCommands, AreaLightRepliesAndRecords) {
    // The colour is parsed before the table is looked at, so two numbers give the usage text even
    // with no light, and three good ones give "no light".
    RunRows({
        {"r.pt.arealight", "r.pt.arealight: 0 light(s)"},
        {"r.pt.arealight.color", "usage: r.pt.arealight.color <r g b>"},
        {"r.pt.arealight.color 1 1", "usage: r.pt.arealight.color <r g b>"},
        {"r.pt.arealight.color 1 0.5 0.2", "r.pt.arealight.color: no light"},
        {"r.pt.arealight 1 2 3", "usage: r.pt.arealight <cx cy cz> <nx ny nz> <halfW> <halfH> <intensity> | off"},
        {"r.pt.arealight 0 4 0 0 0 0 1 0.5 -3", "r.pt.arealight: 1 light (intensity 0.000000)"},
    });
    // A reference this time: the checks after the next rows read the same slot once it has been
    // rewritten.
    const rhi::PTAreaLight& first = Tables().areas[0];
    // The centre with the intensity in w; the -3 given was clamped to 0. The half width sits in w
    // of a1 and the half height in w of a2, beside the colour.
    EXPECT_EQ(first.a0, glm::vec4(0.0f, 4.0f, 0.0f, 0.0f));
    EXPECT_EQ(first.a1, glm::vec4(0.0f, -1.0f, 0.0f, 1.0f));  // a zero normal faces down
    EXPECT_EQ(first.a2, glm::vec4(1.0f, 1.0f, 1.0f, 0.5f));

    RunRows({
        {"r.pt.arealight 0 4 0 0 -1 0 1 1 q",
         "usage: r.pt.arealight <cx cy cz> <nx ny nz> <halfW> <halfH> <intensity> | off"},
        {"r.pt.arealight 5 6 7 3 0 4 0 -2 7.5", "r.pt.arealight: 1 light (intensity 7.500000)"},
        {"r.pt.arealight.color 0.5 -1 2", "r.pt.arealight.color set"},
        {"r.pt.arealight.color 0.5 x 2", "usage: r.pt.arealight.color <r g b>"},
    });
    // Without .add the command replaces the light, so the second one leaves the count at 1.
    ASSERT_EQ(Tables().areaCount, 1);
    EXPECT_EQ(first.a0, glm::vec4(5.0f, 6.0f, 7.0f, 7.5f));
    // The normal (3, 0, 4) has length 5 and is stored as (0.6, 0, 0.8).
    EXPECT_FLOAT_EQ(first.a1.x, 0.6f);
    EXPECT_FLOAT_EQ(first.a1.z, 0.8f);
    // Half sizes have a floor of 0.001, reached here from a width of 0 and, in a2 below, from a
    // height of -2. The later colour change keeps that height and clamps its own -1 to 0.
    EXPECT_EQ(first.a1.w, 0.001f);
    EXPECT_EQ(first.a2, glm::vec4(0.5f, 0.0f, 2.0f, 0.001f));

    EXPECT_EQ(Run("r.pt.arealight.add 1 2"),
              "usage: r.pt.arealight.add <cx cy cz> <nx ny nz> <halfW> <halfH> <intensity>");
    // Starts at 2 because one light is already in the table; the x again names the slot's writer.
    for (int i = 2; i <= 8; ++i) {
        EXPECT_EQ(Run("r.pt.arealight.add " + std::to_string(i) + " 3 0 0 -1 0 1 1 2"),
                  "r.pt.arealight.add: " + std::to_string(i) + " light(s)");
    }
    EXPECT_EQ(Run("r.pt.arealight.add 9 3 0 0 -1 0 1 1 2"), "r.pt.arealight.add: area-light limit reached");
    EXPECT_EQ(Tables().areaCount, 8);
    EXPECT_EQ(Tables().areas[7].a0.x, 8.0f);
    EXPECT_EQ(Run("r.pt.arealight"), "r.pt.arealight: 8 light(s)");
    EXPECT_EQ(Run("r.pt.arealight off"), "r.pt.arealight = off");
    EXPECT_EQ(Tables().areaCount, 0);
    // Puts a light back so that .clear has something to remove.
    ASSERT_EQ(Run("r.pt.arealight.add 0 3 0 0 -1 0 1 1 2"), "r.pt.arealight.add: 1 light(s)");
    EXPECT_EQ(Run("r.pt.arealight.clear"), "r.pt.arealight.clear: ok");
    EXPECT_EQ(Tables().areaCount, 0);
}

TEST_F(PathTracerLightCommands, TogglesPatternAndDenoiser) {
    // Nothing has built a scene here, so the triangle count is planted by hand. The meshlight
    // query must print it, while the reply to a set leaves it out.
    renderer.rtScene->Emissive().count = 5;
    // For the toggles, 0 stores 0, while the word off and the number 2 both store 1. The firefly
    // limit differs: there off means zero. A query after the refused variance line shows that the
    // 1 stored before it survived.
    RunRows({
        {"r.pt.arealight.visible", "r.pt.arealight.visible = 0"},
        {"r.pt.arealight.visible off", "r.pt.arealight.visible = 1"},
        {"r.pt.arealight.mis 1", "r.pt.arealight.mis = 1"},
        {"r.pt.arealight.mis 0", "r.pt.arealight.mis = 0"},
        {"r.pt.meshlight", "r.pt.meshlight = 0 (5 emissive tris)"},
        {"r.pt.meshlight 1", "r.pt.meshlight = 1"},
        {"r.pt.meshlight", "r.pt.meshlight = 1 (5 emissive tris)"},
        {"r.pt.meshlight.mis 2", "r.pt.meshlight.mis = 1"},
        {"r.pt.meshlight.pattern", "r.pt.meshlight.pattern = 0"},
        {"r.pt.meshlight.pattern 5", "r.pt.meshlight.pattern = 1"},
        {"r.pt.meshlight.pattern 0", "r.pt.meshlight.pattern = 0"},
        {"r.pt.meshlight.pattern -1", "r.pt.meshlight.pattern = 1"},  // unsigned: wraps, then clamps
        {"r.pt.meshlight.pattern x", "usage: r.pt.meshlight.pattern <0|1>"},
        {"r.pt.denoise", "r.pt.denoise = 0"},
        {"r.pt.denoise 1", "r.pt.denoise = 1"},
        {"r.pt.denoise.variance", "r.pt.denoise.variance = 0"},
        {"r.pt.denoise.variance 7", "r.pt.denoise.variance = 2"},
        {"r.pt.denoise.variance 1", "r.pt.denoise.variance = 1"},
        {"r.pt.denoise.variance one", "usage: r.pt.denoise.variance <0|1|2>"},
        {"r.pt.denoise.variance", "r.pt.denoise.variance = 1"},
        {"r.pt.denoise.firefly", "r.pt.denoise.firefly = 0.000000"},
        {"r.pt.denoise.firefly 3", "r.pt.denoise.firefly = 3.000000"},
        {"r.pt.denoise.firefly -2", "r.pt.denoise.firefly = 0.000000"},
        {"r.pt.denoise.firefly 1.5", "r.pt.denoise.firefly = 1.500000"},
        {"r.pt.denoise.firefly off", "r.pt.denoise.firefly = 0"},
        {"r.pt.denoise.firefly z", "usage: r.pt.denoise.firefly <K> | off"},
    });
    EXPECT_EQ(renderer.settings.ptDenoiseFirefly, 0.0f);
}

// Every accepted change restarts the accumulation, queries and refused lines
// do not, r.pt.light.clear always does, the denoiser's commands never.
TEST_F(PathTracerLightCommands, ResetRules) {
    // The rows share one state, so their order matters: the colour line restarts nothing while the
    // table is empty, and the same line does once lights exist.
    const std::pair<const char*, bool> rows[] = {
        {"r.pt.light", false},
        {"r.pt.light.clear", true},
        {"r.pt.light.clear", true},
        {"r.pt.light.color 1 1 1", false},  // no light
        {"r.pt.light 1 2 3", false},
        {"r.pt.light 1 2 3 4", true},
        {"r.pt.light 1 2 3 x", false},
        {"r.pt.light.add 1 2 3 4", true},
        {"r.pt.light.color", false},
        {"r.pt.light.color 1 1 1", true},
        {"r.pt.light.radius", false},
        {"r.pt.light.radius off", true},
        {"r.pt.light.spot", false},
        {"r.pt.light.spot 0 -1 0 30 20", true},
        {"r.pt.light.spot 0 0 0 30", false},
        {"r.pt.light.spot 0 -1 0 30 x", false},
        {"r.pt.light.spot off", true},
        {"r.pt.light off", true},
        {"r.pt.arealight", false},
        {"r.pt.arealight 0 3 0 0 -1 0 1 1 2", true},
        {"r.pt.arealight.add 0 3 0 0 -1 0 1 1 2", true},
        {"r.pt.arealight.add 0 3 0 0 -1 0 1 1", false},
        {"r.pt.arealight.color 1 1 1", true},
        {"r.pt.arealight.color 1 1", false},
        {"r.pt.arealight.visible", false},
        {"r.pt.arealight.visible 1", true},
        {"r.pt.arealight.mis 1", true},
        {"r.pt.arealight.clear", true},
        {"r.pt.arealight off", true},
        {"r.pt.meshlight", false},
        {"r.pt.meshlight 1", true},
        {"r.pt.meshlight.mis 1", true},
        {"r.pt.meshlight.pattern", false},
        {"r.pt.meshlight.pattern 1", true},
        {"r.pt.meshlight.pattern x", false},
        {"r.pt.denoise 1", false},
        {"r.pt.denoise.variance 2", false},
        {"r.pt.denoise.firefly 3", false},
        {"r.pt.denoise.firefly off", false},
    };
    for (const auto& [line, resets] : rows) {
        // Set again before every line, so a 0 afterwards comes from that line and not from an
        // earlier one.
        renderer.settings.ptAccumulatedFrames = 9;
        (void)Run(line);
        EXPECT_EQ(renderer.settings.ptAccumulatedFrames, resets ? 0u : 9u) << line;
    }
}

TEST_F(PathTracerLightCommands, HelpTexts) {
    // Vector equality covers length and order as well as the texts, so a command added to either
    // family needs its name in the list below.
    const std::vector<std::pair<std::string, std::string>> help = HelpTexts(commands);
    const std::vector<std::pair<std::string, std::string>> expected = ExpectedHelpTexts(
        {"r.pt.light", "r.pt.light.add", "r.pt.light.clear", "r.pt.light.color", "r.pt.light.radius", "r.pt.light.spot",
         "r.pt.arealight", "r.pt.arealight.add", "r.pt.arealight.clear", "r.pt.arealight.color",
         "r.pt.arealight.visible", "r.pt.arealight.mis", "r.pt.meshlight", "r.pt.meshlight.mis",
         "r.pt.meshlight.pattern", "r.pt.denoise", "r.pt.denoise.variance", "r.pt.denoise.firefly"});
    EXPECT_EQ(help, expected);
}

}  // namespace
}  // namespace kavo::test
