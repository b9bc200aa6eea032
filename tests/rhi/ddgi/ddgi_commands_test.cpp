// The six probe-volume commands on a live renderer opened without ray
// tracing (the commands only store settings): replies, clamps, usage texts
// and help texts.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/ddgi/ddgi_commands.h"
#include "engine/rhi/renderer.h"
#include "tests/rhi/command_test_support.h"
#include "tests/rhi/settings/expected_command_set.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

// Sends command lines to the console as text and compares each reply, then checks the same state
// from two other sides: the renderer's settings and the help texts of a freshly made command set.
// The rows share one renderer, so a value set by one row is what later rows read back.
class DDGICommandsTest : public CommandsWithoutRayTracingTest {};

// Rows run in order; each reply shows the value as stored.
TEST_F(DDGICommandsTest, RepliesClampsAndUsage) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    // The first query of a setting shows its starting value, so it has to stay ahead of the rows
    // that set it. A bare query after a refused line proves that the refusal stored nothing: after
    // "r.ddgi.blend x" the blend still reads 0.125000.
    const std::pair<const char*, const char*> rows[] = {
        {"r.ddgi", "r.ddgi = 0"},
        {"r.ddgi 1", "r.ddgi = 1"},
        {"r.ddgi 1", "r.ddgi = 1"},
        {"r.ddgi 0", "r.ddgi = 0"},
        {"r.ddgi.blend", "r.ddgi.blend = 0.300000"},
        {"r.ddgi.blend 2", "r.ddgi.blend = 1.000000"},
        {"r.ddgi.blend -1", "r.ddgi.blend = 0.000000"},
        {"r.ddgi.blend 0.125", "r.ddgi.blend = 0.125000"},
        {"r.ddgi.blend x", "usage: r.ddgi.blend <0..1>"},
        {"r.ddgi.blend", "r.ddgi.blend = 0.125000"},
        {"r.ddgi.origin", "r.ddgi.origin = -9.000000 0.500000 -9.000000"},
        {"r.ddgi.origin 1 2", "usage: r.ddgi.origin <x> <y> <z>"},
        {"r.ddgi.origin 1 two 3", "usage: r.ddgi.origin <x> <y> <z>"},
        {"r.ddgi.origin 1 -2.5 3", "r.ddgi.origin = 1.000000 -2.500000 3.000000"},
        {"r.ddgi.origin", "r.ddgi.origin = 1.000000 -2.500000 3.000000"},
        {"r.ddgi.spacing", "r.ddgi.spacing = 2.571429 1.333333 2.571429"},
        {"r.ddgi.spacing 0", "r.ddgi.spacing = 0.010000 0.010000 0.010000"},
        {"r.ddgi.spacing 1.5", "r.ddgi.spacing = 1.500000 1.500000 1.500000"},
        {"r.ddgi.spacing 1 -2 3", "r.ddgi.spacing = 1.000000 0.010000 3.000000"},
        {"r.ddgi.spacing 1 2", "usage: r.ddgi.spacing <s>|<x> <y> <z>"},
        {"r.ddgi.spacing abc", "usage: r.ddgi.spacing <s>|<x> <y> <z>"},
        {"r.ddgi.spacing", "r.ddgi.spacing = 1.000000 0.010000 3.000000"},
        {"r.ddgi.relocate", "r.ddgi.relocate = 1"},
        {"r.ddgi.relocate 0", "r.ddgi.relocate = 0"},
        {"r.ddgi.relocate no", "r.ddgi.relocate = 1"},
        {"r.ddgi.glossy", "r.ddgi.glossy = 0"},
        {"r.ddgi.glossy 1", "r.ddgi.glossy = 1"},
        {"r.ddgi.glossy 0", "r.ddgi.glossy = 0"},
    };
    for (const auto& [line, reply] : rows) {
        EXPECT_EQ(console.Execute(line), reply) << line;
    }
    // These are the last accepted values of the table. Spacing comes from "1 -2 3", whose negative
    // y was raised to 0.01. Exact comparison works for the blend because 0.125 has an exact float
    // form. Reordering the rows can change what is expected here.
    EXPECT_EQ(renderer->settings.ddgiOrigin, glm::vec3(1.0f, -2.5f, 3.0f));
    EXPECT_EQ(renderer->settings.ddgiSpacing, glm::vec3(1.0f, 0.01f, 3.0f));
    EXPECT_EQ(renderer->settings.ddgiBlend, 0.125f);

    // Both lists are vectors, so the names must stand in the order in which MakeDDGICommands
    // returns its commands.
    const std::vector<std::pair<std::string, std::string>> help = ExpectedHelpTexts(
        {"r.ddgi", "r.ddgi.blend", "r.ddgi.origin", "r.ddgi.spacing", "r.ddgi.relocate", "r.ddgi.glossy"});
    const std::vector<std::pair<std::string, std::string>> made = HelpTexts(rhi::MakeDDGICommands());
    EXPECT_EQ(made, help);
}

}  // namespace
}  // namespace kavo::test
