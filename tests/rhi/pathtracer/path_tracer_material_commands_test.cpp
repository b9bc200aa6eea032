// The path tracer's material, texture, camera and fog commands on a live
// renderer opened without ray tracing: replies, clamps, usage texts and, for
// every line, whether it restarted the accumulation.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/pathtracer/path_tracer_material_commands.h"
#include "engine/rhi/renderer.h"
#include "tests/rhi/command_test_support.h"
#include "tests/rhi/settings/expected_command_set.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

// Each test feeds the console a table of lines through RunRows, which checks the exact reply and
// whether the accumulation counter was cleared. The rows of one table share the renderer's
// settings, so a row sees what earlier rows stored, and the opening queries rely on default
// values. After a table, the tests read the settings fields directly, so a reply that prints the
// right value without storing it is caught too. The last test needs no renderer: it builds the two
// command lists and compares names and help texts.
class PathTracerMaterialCommandsTest : public CommandsWithoutRayTracingTest {};

struct Row {
    // The whole console input. A bare command name is a query, which reports the value and must
    // leave the accumulation alone.
    const char* line;
    // Compared as a whole string, so the six decimals of a float and the wording of a usage text
    // are both fixed here.
    const char* reply;
    // True for a line that sets a value, even to the one already stored; false for queries and for
    // input answered with a usage text.
    bool resets;
};

// Mismatches are reported with EXPECT, so the remaining rows still run. After one failed row, look
// at the first failure, since later rows may fail only because the stored value differs.
void RunRows(Renderer& renderer, std::initializer_list<Row> rows) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    for (const Row& row : rows) {
        // Seeded again before every row. Without it, a row after a restart would start at 0, and
        // an expected restart would pass even if the command never cleared the counter. Any
        // nonzero value would do.
        renderer.settings.ptAccumulatedFrames = 9;
        // The console line is added to the message because all rows fail at this same source line.
        EXPECT_EQ(console.Execute(row.line), row.reply) << row.line;
        EXPECT_EQ(renderer.settings.ptAccumulatedFrames, row.resets ? 0u : 9u) << row.line;
    }
}

// Rows run in order; each reply shows the value as stored.
TEST_F(PathTracerMaterialCommandsTest, MaterialOverridesAndTextureSwitches) {
    // A number must parse to its end: "0.25xyz" is refused, and "off" is case-sensitive. For the
    // float overrides "off" stores -1, while a typed negative is clamped to 0, so the two stay
    // distinct. r.pt.sss.g takes no "off" and is held to -0.95..0.95, so 1 becomes 0.95. The
    // texture switches want a whole number and store any nonzero one as 1: -3 gives 1, but 0.5 is
    // refused, and so is 99999999999, which does not fit in 32 bits.
    RunRows(*renderer, {
        {"r.pt.clearcoat", "r.pt.clearcoat = -1.000000", false},
        {"r.pt.clearcoat -1", "r.pt.clearcoat = 0.000000", true},  // a number is clamped, never the sentinel
        {"r.pt.clearcoat 2", "r.pt.clearcoat = 1.000000", true},
        {"r.pt.clearcoat 1", "r.pt.clearcoat = 1.000000", true},  // unchanged value still restarts
        {"r.pt.clearcoat off", "r.pt.clearcoat = -1.000000", true},
        {"r.pt.clearcoat OFF", "usage: r.pt.clearcoat <0..1|off>", false},
        {"r.pt.clearcoat 0.25xyz", "usage: r.pt.clearcoat <0..1|off>", false},
        {"r.pt.clearcoat inf", "usage: r.pt.clearcoat <0..1|off>", false},
        {"r.pt.clearcoat 0.25", "r.pt.clearcoat = 0.250000", true},
        {"r.pt.thinfilm -5", "r.pt.thinfilm = 0.000000", true},
        {"r.pt.thinfilm 400", "r.pt.thinfilm = 400.000000", true},
        {"r.pt.thinfilm nm", "usage: r.pt.thinfilm <nm|off>", false},
        {"r.pt.aniso 3", "r.pt.aniso = 1.000000", true},
        {"r.pt.aniso x", "usage: r.pt.aniso <0..1|off>", false},
        {"r.pt.sss -2", "r.pt.sss = 0.000000", true},
        {"r.pt.sss off", "r.pt.sss = -1.000000", true},
        {"r.pt.sss ?", "usage: r.pt.sss <mfp|off>", false},
        {"r.pt.sss.g", "r.pt.sss.g = 0.000000", false},
        {"r.pt.sss.g 1", "r.pt.sss.g = 0.950000", true},
        {"r.pt.sss.g -3", "r.pt.sss.g = -0.950000", true},
        {"r.pt.sss.g off", "usage: r.pt.sss.g <-1..1>", false},
        {"r.pt.hair 80", "r.pt.hair = 80.000000", true},
        {"r.pt.hair h", "usage: r.pt.hair <exponent|off>", false},
        {"r.pt.cloth 1.5", "r.pt.cloth = 1.000000", true},
        {"r.pt.cloth c", "usage: r.pt.cloth <0..1|off>", false},
        {"r.pt.eye -1", "r.pt.eye = 0.000000", true},
        {"r.pt.eye e", "usage: r.pt.eye <depth|off>", false},
        {"r.pt.dispersion 0.05", "r.pt.dispersion = 0.050000", true},
        {"r.pt.dispersion d", "usage: r.pt.dispersion <spread|off>", false},
        {"r.pt.albedotex", "r.pt.albedotex = 0", false},
        {"r.pt.albedotex 5", "r.pt.albedotex = 1", true},
        {"r.pt.albedotex 0", "r.pt.albedotex = 0", true},
        {"r.pt.albedotex -3", "r.pt.albedotex = 1", true},
        {"r.pt.albedotex 0.5", "usage: r.pt.albedotex <0|1>", false},
        {"r.pt.albedotex 1.9", "usage: r.pt.albedotex <0|1>", false},
        {"r.pt.albedotex checker", "usage: r.pt.albedotex <0|1>", false},
        {"r.pt.albedotex 99999999999", "usage: r.pt.albedotex <0|1>", false},
        {"r.pt.emissivetex 2", "r.pt.emissivetex = 1", true},
        {"r.pt.normaltex 1", "r.pt.normaltex = 1", true},
        {"r.pt.ormtex OFF", "usage: r.pt.ormtex <0|1>", false},
        {"r.pt.ormtex off", "usage: r.pt.ormtex <0|1>", false},
        {"r.pt.ormtex 7", "r.pt.ormtex = 1", true},
        {"r.pt.thinglass", "r.pt.thinglass = 0", false},
        {"r.pt.thinglass off", "r.pt.thinglass = 1", true},
        {"r.pt.thinglass 0", "r.pt.thinglass = 0", true},
    });
    const rhi::RendererSettings& s = renderer->settings;
    // Exact comparison works because 0.25 has an exact float form.
    EXPECT_EQ(s.ptClearcoat, 0.25f);
    EXPECT_EQ(s.ptThinFilm, 400.0f);
    EXPECT_EQ(s.ptSss, -1.0f);
    EXPECT_EQ(s.ptEye, 0.0f);
    // Set by the "-3" row; the four refused lines after it must not have changed it.
    EXPECT_EQ(s.ptAlbedoTex, 1u);
    EXPECT_EQ(s.ptOrmTex, 1u);

    // The word "nan" passes the clamps as it came (the material pass reads it
    // as negative, so the entities keep their own values).
    EXPECT_EQ(core::ConsoleSystem::Get().Execute("r.pt.hair nan").rfind("r.pt.hair = ", 0), 0u);
    // NaN is unequal even to itself, so EXPECT_EQ could not check it. The reply is matched by
    // prefix only, as the printed form of NaN varies between C libraries.
    EXPECT_TRUE(std::isnan(s.ptHair));
}

// Here "off" stores plain zero, not the -1 of the material overrides. The rows set a nonzero value
// before most "off" lines, so that the change shows.
TEST_F(PathTracerMaterialCommandsTest, CameraAndFog) {
    // The focus distance has a floor of 0.01 and the blade count stops at 0 below, with 1000 kept
    // as given. Motion blur needs three numbers, may be negative and ignores a fourth. Fog color
    // clamps each channel at 0 but not at 1, so "0.5 -1 2" becomes (0.5, 0, 2).
    RunRows(*renderer, {
        {"r.pt.dof.aperture", "r.pt.dof.aperture = 0.000000", false},
        {"r.pt.dof.aperture 0.2", "r.pt.dof.aperture = 0.200000", true},
        {"r.pt.dof.aperture -1", "r.pt.dof.aperture = 0.000000", true},
        {"r.pt.dof.aperture 0.3", "r.pt.dof.aperture = 0.300000", true},
        {"r.pt.dof.aperture off", "r.pt.dof.aperture = 0.000000", true},
        {"r.pt.dof.aperture wide", "usage: r.pt.dof.aperture <radius|off>", false},
        {"r.pt.dof.focus", "r.pt.dof.focus = 5.000000", false},
        {"r.pt.dof.focus 0", "r.pt.dof.focus = 0.010000", true},
        {"r.pt.dof.focus 12", "r.pt.dof.focus = 12.000000", true},
        {"r.pt.dof.focus off", "usage: r.pt.dof.focus <distance>", false},
        {"r.pt.dof.blades", "r.pt.dof.blades = 0", false},
        {"r.pt.dof.blades -4", "r.pt.dof.blades = 0", true},
        {"r.pt.dof.blades 6", "r.pt.dof.blades = 6", true},
        {"r.pt.dof.blades 1000", "r.pt.dof.blades = 1000", true},
        {"r.pt.dof.blades six", "usage: r.pt.dof.blades <count>", false},
        {"r.pt.mblur", "r.pt.mblur = (0.000000, 0.000000, 0.000000)", false},
        {"r.pt.mblur 1 2", "usage: r.pt.mblur <x y z|off>", false},
        {"r.pt.mblur 1 2 z", "usage: r.pt.mblur <x y z|off>", false},
        {"r.pt.mblur 1 -2 3 9", "r.pt.mblur = (1.000000, -2.000000, 3.000000)", true},
        {"r.pt.mblur", "r.pt.mblur = (1.000000, -2.000000, 3.000000)", false},
        {"r.pt.mblur off", "r.pt.mblur = (0.000000, 0.000000, 0.000000)", true},
        {"r.pt.fog", "r.pt.fog = 0.000000", false},
        {"r.pt.fog 0.02", "r.pt.fog = 0.020000", true},
        {"r.pt.fog -1", "r.pt.fog = 0.000000", true},
        {"r.pt.fog 0.1", "r.pt.fog = 0.100000", true},
        {"r.pt.fog off", "r.pt.fog = 0.000000", true},
        {"r.pt.fog thick", "usage: r.pt.fog <density|off>", false},
        {"r.pt.fog.g -2", "r.pt.fog.g = -0.950000", true},
        {"r.pt.fog.g 0.5", "r.pt.fog.g = 0.500000", true},
        {"r.pt.fog.g g", "usage: r.pt.fog.g <-0.95..0.95>", false},
        {"r.pt.fog.color", "r.pt.fog.color = (1.000000, 1.000000, 1.000000)", false},
        {"r.pt.fog.color 0.5 -1", "usage: r.pt.fog.color <r g b>", false},
        {"r.pt.fog.color off", "usage: r.pt.fog.color <r g b>", false},
        {"r.pt.fog.color 0.5 -1 2", "r.pt.fog.color = (0.500000, 0.000000, 2.000000)", true},
        {"r.pt.fog.height 0.3", "r.pt.fog.height = 0.300000", true},
        {"r.pt.fog.height -1", "r.pt.fog.height = 0.000000", true},
        {"r.pt.fog.height off", "r.pt.fog.height = 0.000000", true},
        {"r.pt.fog.height up", "usage: r.pt.fog.height <falloff|off>", false},
        {"r.pt.fog.albedo 1", "r.pt.fog.albedo = 0.950000", true},
        {"r.pt.fog.albedo 0.5", "r.pt.fog.albedo = 0.500000", true},
        {"r.pt.fog.albedo off", "r.pt.fog.albedo = 0.000000", true},
        {"r.pt.fog.albedo a", "usage: r.pt.fog.albedo <0..0.95|off>", false},
    });
    const rhi::RendererSettings& s = renderer->settings;
    // The refused "off" must leave the earlier 12 in place.
    EXPECT_EQ(s.ptDofFocus, 12.0f);
    EXPECT_EQ(s.ptDofBlades, 1000u);
    EXPECT_EQ(s.ptFogG, 0.5f);
    EXPECT_EQ(s.ptFogColor, glm::vec3(0.5f, 0.0f, 2.0f));
}

TEST(PathTracerMaterialCommandHelp, HelpTexts) {
    std::vector<std::pair<std::string, std::string>> help;
    for (auto family : {rhi::MakePathTracerMaterialCommands(), rhi::MakePathTracerCameraFogCommands()}) {
        for (const Renderer::Command& command : family) {
            // The pair owns copies of both strings, since each family is destroyed at the end of
            // its loop turn.
            help.emplace_back(command.name, command.help);
        }
    }
    // The names stand in the order the two lists yield them, material commands first.
    const std::vector<std::pair<std::string, std::string>> expected = ExpectedHelpTexts(
        {"r.pt.clearcoat",   "r.pt.thinfilm",   "r.pt.aniso",     "r.pt.sss",        "r.pt.sss.g",
         "r.pt.hair",        "r.pt.cloth",      "r.pt.eye",       "r.pt.dispersion", "r.pt.albedotex",
         "r.pt.emissivetex", "r.pt.normaltex",  "r.pt.ormtex",    "r.pt.thinglass",  "r.pt.dof.aperture",
         "r.pt.dof.focus",   "r.pt.dof.blades", "r.pt.mblur",     "r.pt.fog",        "r.pt.fog.g",
         "r.pt.fog.color",   "r.pt.fog.height", "r.pt.fog.albedo"});
    // Vector equality covers order and count as well as text, so adding, removing, renaming or
    // moving a command means updating the expected list.
    EXPECT_EQ(help, expected);
}

}  // namespace
}  // namespace kavo::test
