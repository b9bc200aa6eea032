/*
 * Tests the console commands of the distance-field features as text in, text out, plus the
 * settings they leave behind. One test compares names, order and help texts. The other splits each
 * line into words, passes them to the command with the matching name and compares the reply, then
 * checks the renderer's settings directly. The renderer is merely default-constructed, so the
 * commands exercised there have to work without a device.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/rhi/private/sdf/distance_field_commands.h"
#include "engine/rhi/renderer.h"
#include "tests/rhi/settings/expected_command_set.h"

namespace kavo::rhi {
namespace {

using test::ExpectedHelpTexts;
using test::HelpTexts;

// The eleven commands in registration order with the help texts `help` lists.
TEST(DistanceFieldCommandsTest, NamesAndHelpTexts) {
    const std::vector<std::pair<std::string, std::string>> expected = ExpectedHelpTexts(
        {"r.aurora.global", "r.aurora.probes", "r.aurora.probe.temporal", "r.aurora.probe.alpha", "r.aurora.indirect",
         "r.aurora.surfacecache.enabled", "r.surfacecache.refresh", "r.aurora.indirect.intensity", "r.aurora.upsample",
         "r.aurora.upsample.sigma", "r.aurora.sdf.viz"});
    // Both sides are ordered lists of name and help text, so a command that is added, dropped or
    // moved fails the comparison as well as a changed text.
    const std::vector<std::pair<std::string, std::string>> got = HelpTexts(MakeDistanceFieldCommands());
    EXPECT_EQ(got, expected);
}

// Each line runs on one renderer in order, so a bare name reads back what
// the line before it stored. What is no finite number gets the usage reply.
TEST(DistanceFieldCommandsTest, RepliesAndStoredValues) {
    // Rows depend on those above them: the bare alpha query after 0.25xyz expects 1.000 because
    // the earlier 2 was clamped and stored. Inserting or moving a row can change what later ones
    // should reply.
    struct Case {
        std::string line;
        std::string reply;
    };
    // For the switches, only the exact word 0 turns one off; both off and 00 turn it on. Numbers
    // must use up their whole word, so 0.25xyz and 2.5m are refused, as is 1e40, which is beyond
    // the range of a float. Accepted numbers are then clamped: alpha to 0..1, intensity to at
    // least 0 and sigma to at least 0.001. Extra words are ignored, so 3.25 7 stores 3.25.
    const std::vector<Case> cases = {
        {"r.aurora.probes", "r.aurora.probes = 1"},
        {"r.aurora.probes 0", "r.aurora.probes = 0"},
        {"r.aurora.probes off", "r.aurora.probes = 1"},
        {"r.aurora.probe.temporal 0", "r.aurora.probe.temporal = 0"},
        {"r.aurora.probe.temporal 00", "r.aurora.probe.temporal = 1"},
        {"r.aurora.indirect", "r.aurora.indirect = 0"},
        {"r.aurora.indirect 1", "r.aurora.indirect = 1"},
        {"r.aurora.surfacecache.enabled 0", "r.aurora.surfacecache.enabled = 0"},
        {"r.aurora.upsample 0", "r.aurora.upsample = 0"},
        {"r.aurora.probe.alpha", "r.aurora.probe.alpha = 0.100"},
        {"r.aurora.probe.alpha 2", "r.aurora.probe.alpha = 1.000"},
        {"r.aurora.probe.alpha 0.25xyz", "usage: r.aurora.probe.alpha <0..1>"},
        {"r.aurora.probe.alpha", "r.aurora.probe.alpha = 1.000"},
        {"r.aurora.probe.alpha -3", "r.aurora.probe.alpha = 0.000"},
        {"r.aurora.probe.alpha 0.5", "r.aurora.probe.alpha = 0.500"},
        {"r.aurora.probe.alpha abc", "usage: r.aurora.probe.alpha <0..1>"},
        {"r.aurora.probe.alpha 1e40", "usage: r.aurora.probe.alpha <0..1>"},
        {"r.aurora.probe.alpha nan", "usage: r.aurora.probe.alpha <0..1>"},
        {"r.aurora.probe.alpha", "r.aurora.probe.alpha = 0.500"},
        {"r.aurora.indirect.intensity", "r.aurora.indirect.intensity = 1.000"},
        {"r.aurora.indirect.intensity 2", "r.aurora.indirect.intensity = 2.000"},
        {"r.aurora.indirect.intensity -1", "r.aurora.indirect.intensity = 0.000"},
        {"r.aurora.indirect.intensity 3.25 7", "r.aurora.indirect.intensity = 3.250"},
        {"r.aurora.indirect.intensity x", "usage: r.aurora.indirect.intensity <float>"},
        {"r.aurora.indirect.intensity inf", "usage: r.aurora.indirect.intensity <float>"},
        {"r.aurora.indirect.intensity", "r.aurora.indirect.intensity = 3.250"},
        {"r.aurora.upsample.sigma", "r.aurora.upsample.sigma = 1.000 m"},
        {"r.aurora.upsample.sigma 0", "r.aurora.upsample.sigma = 0.001 m"},
        {"r.aurora.upsample.sigma 0.0004", "r.aurora.upsample.sigma = 0.001 m"},
        {"r.aurora.upsample.sigma 2.5", "r.aurora.upsample.sigma = 2.500 m"},
        {"r.aurora.upsample.sigma 2.5m", "usage: r.aurora.upsample.sigma <metres>"},
        {"r.aurora.upsample.sigma abc", "usage: r.aurora.upsample.sigma <metres>"},
        {"r.aurora.upsample.sigma", "r.aurora.upsample.sigma = 2.500 m"},
        {"r.aurora.upsample.sigma -4", "r.aurora.upsample.sigma = 0.001 m"},
    };
    Renderer renderer;
    const std::vector<Renderer::Command> commands = MakeDistanceFieldCommands();
    for (const Case& c : cases) {
        std::vector<std::string> words;
        std::string word;
        // Splits at every single space, so two spaces in a row would produce an empty word. The
        // rows above use one space between words.
        for (const char ch : c.line) {
            if (ch == ' ') {
                words.push_back(word);
                word.clear();
            } else {
                word += ch;
            }
        }
        // The last word has no space after it, so it is added here. This also means there is at
        // least one word, which front() below relies on.
        words.push_back(word);
        const std::string name = words.front();
        // Command bodies receive only the arguments; an empty list is what makes a command report
        // its value.
        words.erase(words.begin());
        // Stays in place when no command has the name, so a misspelled or missing command shows up
        // as a failed comparison.
        std::string reply = "unknown";
        for (const Renderer::Command& command : commands) {
            if (command.name == name) {
                reply = command.body(renderer, words);
            }
        }
        EXPECT_EQ(reply, c.reply) << c.line;
    }
    // These are the values left by the last accepted line for each setting. Probes end up on
    // because off counted as on, and sigma ends at its minimum because the final -4 was clamped,
    // not refused.
    const RendererSettings& s = renderer.settings;
    EXPECT_TRUE(s.auroraProbes);
    EXPECT_TRUE(s.auroraProbeTemporal);
    EXPECT_TRUE(s.auroraIndirect);
    EXPECT_FALSE(s.auroraSurfaceCache);
    EXPECT_FALSE(s.auroraUpsample);
    EXPECT_EQ(s.auroraProbeAlpha, 0.5f);  // no refused word reached it
    EXPECT_EQ(s.auroraIndirectIntensity, 3.25f);
    EXPECT_EQ(s.auroraUpsampleSigma, 0.001f);
}

}  // namespace
}  // namespace kavo::rhi
