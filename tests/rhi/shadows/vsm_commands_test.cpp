// The virtual-shadow-map commands on a renderer without a device: replies,
// clamps, parsing and help texts, and the page-cap reply once an atlas grid
// is known.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/shadows/virtual_shadow_map.h"
#include "engine/rhi/private/shadows/vsm_commands.h"
#include "engine/rhi/renderer.h"
#include "tests/rhi/command_test_support.h"
#include "tests/rhi/settings/expected_command_set.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

/// Runs a console line through the family's own command bodies.
std::string RunLine(Renderer& renderer, const std::vector<Renderer::Command>& commands, const std::string& line) {
    // The lambda gives the reply for a name missing from the list, so a misspelt row shows up in
    // its text.
    return RunCommandBody(renderer, commands, line, [](const std::string& name) { return "Unknown command: " + name; });
}

TEST(VSMCommands, RepliesClampsAndParsing) {
    Renderer renderer;
    const std::vector<Renderer::Command> commands = rhi::MakeVirtualShadowCommands();
    struct Case {
        const char* line;
        const char* reply;
    };
    // The rows share one renderer, so their order matters: a bare name reports what the last
    // accepted row stored. For the switches, off and 00 both mean 1 because only the exact text 0
    // turns them off, and arguments after the first are ignored. Numbers out of range are clamped,
    // such as 5 tiles to 4, but text that is not wholly a number, or a number too large to hold,
    // gets the usage line and changes nothing.
    const std::vector<Case> cases = {
        {"r.vsm", "r.vsm = 0"},
        {"r.vsm 1", "r.vsm = 1"},
        {"r.vsm off", "r.vsm = 1"},
        {"r.vsm 0 1", "r.vsm = 0"},
        {"r.vsm.debug 00", "r.vsm.debug = 1"},
        {"r.vsm.debug 0", "r.vsm.debug = 0"},
        {"r.vsm.stats 1", "r.vsm.stats = 1"},
        {"r.vsm.stats", "r.vsm.stats = 1"},
        {"r.vsm.sparse.maxtiles", "r.vsm.sparse.maxtiles = 4"},
        {"r.vsm.sparse.maxtiles 0", "r.vsm.sparse.maxtiles = 1"},
        {"r.vsm.sparse.maxtiles -7", "r.vsm.sparse.maxtiles = 1"},
        {"r.vsm.sparse.maxtiles 3", "r.vsm.sparse.maxtiles = 3"},
        {"r.vsm.sparse.maxtiles 5", "r.vsm.sparse.maxtiles = 4"},
        {"r.vsm.sparse.maxtiles 2 9", "r.vsm.sparse.maxtiles = 2"},
        {"r.vsm.sparse.maxtiles 3x", "usage: r.vsm.sparse.maxtiles <1..4>"},
        {"r.vsm.sparse.maxtiles x", "usage: r.vsm.sparse.maxtiles <1..4>"},
        {"r.vsm.sparse.maxtiles 99999999999", "usage: r.vsm.sparse.maxtiles <1..4>"},
        {"r.vsm.sparse.maxtiles", "r.vsm.sparse.maxtiles = 2"},
        {"r.vsm.sparse.maxdist", "r.vsm.sparse.maxdist = 1000.0 m"},
        {"r.vsm.sparse.maxdist 60", "r.vsm.sparse.maxdist = 60.0 m"},
        {"r.vsm.sparse.maxdist abc", "usage: r.vsm.sparse.maxdist <meters>"},
        {"r.vsm.sparse.maxdist 0.4", "r.vsm.sparse.maxdist = 1.0 m"},
        {"r.vsm.sparse.maxdist 37.26", "r.vsm.sparse.maxdist = 37.3 m"},
        {"r.vsm.sparse.maxdist 37.26m", "usage: r.vsm.sparse.maxdist <meters>"},
        {"r.vsm.sparse.maxdist nan", "usage: r.vsm.sparse.maxdist <meters>"},
        {"r.vsm.sparse.maxdist 1e99", "usage: r.vsm.sparse.maxdist <meters>"},
        {"r.vsm.sparse.maxdist", "r.vsm.sparse.maxdist = 37.3 m"},
        {"r.vsm.sparse.maxdist -5", "r.vsm.sparse.maxdist = 1.0 m"},
        {"r.vsm.sparse.maxpages", "r.vsm.sparse.maxpages = 256 (of 0 per tile, 0x0 grid)"},
        {"r.vsm.sparse.maxpages -3", "r.vsm.sparse.maxpages = 0"},
        {"r.vsm.sparse.maxpages 300", "r.vsm.sparse.maxpages = 256"},
        {"r.vsm.sparse.maxpages 17 4", "r.vsm.sparse.maxpages = 17"},
        {"r.vsm.sparse.maxpages many", "usage: r.vsm.sparse.maxpages <count>"},
        {"r.vsm.sparse.maxpages", "r.vsm.sparse.maxpages = 17 (of 0 per tile, 0x0 grid)"},
    };
    // Replies round distances to one decimal, so 37.26 reads back as 37.3, and the least distance
    // is 1, which is where both 0.4 and -5 end up.
    for (const Case& c : cases) {
        EXPECT_EQ(RunLine(renderer, commands, c.line), c.reply) << c.line;
    }
    // The settings hold what the last accepted row of each command left: 2 tiles from "2 9",
    // distance 1 from the clamped -5, and 17 pages from "17 4".
    EXPECT_FALSE(renderer.settings.vsm);
    EXPECT_FALSE(renderer.settings.vsmDebug);
    EXPECT_TRUE(renderer.settings.vsmStats);
    EXPECT_EQ(renderer.settings.vsmMaxTiles, 2u);
    EXPECT_EQ(renderer.settings.vsmMaxDistance, 1.0f);
    EXPECT_EQ(renderer.settings.vsmMaxPages, 17u);

    // With a sparse grid the bare reply names it.
    renderer.vsm->Atlas().pagesPerLevel = 256;
    // The grid sides agree with the page count, 16 * 16 = 256. They are written by hand because
    // without a device they stay 0, as the 0x0 replies above show.
    renderer.vsm->Atlas().gridWidth = 16;
    renderer.vsm->Atlas().gridHeight = 16;
    // Setting a value reports only the value; the grid appears when the command is run bare. This
    // line also lifts the cap from 17 to 256.
    EXPECT_EQ(RunLine(renderer, commands, "r.vsm.sparse.maxpages 256"), "r.vsm.sparse.maxpages = 256");
    EXPECT_EQ(RunLine(renderer, commands, "r.vsm.sparse.maxpages"), "r.vsm.sparse.maxpages = 256 (of 256 per tile, 16x16 grid)");
}

TEST(VSMCommands, NamesAndHelpTexts) {
    const std::vector<std::pair<std::string, std::string>> help = HelpTexts(rhi::MakeVirtualShadowCommands());
    const std::vector<std::pair<std::string, std::string>> expected =
        ExpectedHelpTexts({"r.vsm", "r.vsm.debug", "r.vsm.stats", "r.vsm.sparse.maxtiles", "r.vsm.sparse.maxdist",
                           "r.vsm.sparse.maxpages"});
    // Compared as ordered lists, so a missing, extra or reordered command fails as well as a
    // changed text.
    EXPECT_EQ(help, expected);
}

}  // namespace
}  // namespace kavo::test
