/*
 * Pins the HUD's numbers and text to expected results: a table drives a spire's charge share as a
 * fraction of 100 and as a whole percent, and complete formatted lines are compared character for
 * character.
 */
#include "projects/OrlithHold/Source/hud/hud_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace orlith {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(HudText, SpireShareIsZeroWhereTheNumbersMeanNothing) {
    const struct {
        float charge;
        float spireMax;
        double share;
        // The percent drops its fraction: 99.9 of 100 gives 99, so a nearly full spire does not
        // read 100.
        int percent;
    } cases[] = {
        {50.0f, 100.0f, 50.0, 50},     {99.9f, 100.0f, 99.9, 99},   {100.0f, 100.0f, 100.0, 100},
        {10.0f, 40.0f, 25.0, 25},      {5.0f, 0.0f, 0.0, 0},        {5.0f, -10.0f, 0.0, 0},
        {std::nanf(""), 100.0f, 0.0, 0}, {kInf, 100.0f, 0.0, 0},    {-kInf, 100.0f, 0.0, 0},
        {5.0f, std::nanf(""), 0.0, 0}, {5.0f, kInf, 0.0, 0},        {3.0e38f, 1.0e-30f, 1.0e6, 1000000},
    };
    for (const auto& c : cases) {
        // The last row's quotient, about 3e68, is beyond a float's range; the share stops at 1e6
        // instead.
        EXPECT_NEAR(SpireShare(c.charge, c.spireMax), c.share, 1e-4) << c.charge << " / " << c.spireMax;
        EXPECT_EQ(SpirePercent(c.charge, c.spireMax), c.percent) << c.charge << " / " << c.spireMax;
    }
}

TEST(HudText, LinesAsTheHudAndTheResultShowThem) {
    EXPECT_EQ(FormatStatusLine("Amber", 42, "5:07", "Azure", 0), "Amber 42%   5:07   Azure 0%");
    // Shares round to nearest here, 99.6 to 100 and the tie 12.5 to 12, whereas SpirePercent
    // truncates.
    EXPECT_EQ(FormatResultLine("Amber", 12.5, "Azure", 99.6, {3, 1, 2}),
              "Amber 12%  -  Azure 100%      You: 3 ring-outs, 1 captures, 2 falls");
    EXPECT_EQ(FormatRosterRow(true, "Player", 2, 5), "> Player   2 RO  5 CAP");
    EXPECT_EQ(FormatRosterRow(false, "Mist", 0, 0), "Mist   0 RO  0 CAP");
    // The result line is cut at 199 characters.
    const std::string longName(300, 'T');
    EXPECT_EQ(FormatResultLine(longName, 0.0, "B", 0.0, {}), longName.substr(0, 199));
}

}  // namespace
}  // namespace orlith
