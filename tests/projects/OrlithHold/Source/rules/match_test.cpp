#include "projects/OrlithHold/Source/rules/match.h"

#include <gtest/gtest.h>

namespace orlith {
namespace {

TEST(MatchRecordsTest, ANewMatchHoldsNothingAndNoResult) {
    const Match match;
    EXPECT_EQ(match.arena, nullptr);
    EXPECT_EQ(match.physics, nullptr);
    EXPECT_TRUE(match.units.empty());
    EXPECT_TRUE(match.orliths.empty());
    EXPECT_TRUE(match.events.empty());
    EXPECT_TRUE(match.history.empty());
    EXPECT_TRUE(match.colliders.empty());
    EXPECT_EQ(match.charge[0], 0.0f);
    EXPECT_EQ(match.charge[1], 0.0f);
    EXPECT_EQ(match.timeLeft, 0.0f);
    EXPECT_EQ(match.elapsed, 0.0f);
    EXPECT_FALSE(match.over);
    EXPECT_EQ(match.winner, 255);
    EXPECT_EQ(match.tuning.gravity, -22.0f);
    EXPECT_EQ(match.tuning.capsuleHalfHeight, 0.5f);
}

TEST(MatchRecordsTest, ANewUnitIsAnAliveBotOfTeamZeroWithoutCharacter) {
    const Unit unit;
    EXPECT_TRUE(unit.isBot);
    EXPECT_EQ(unit.team, 0);
    EXPECT_EQ(unit.character, 0xFFFFFFFFu);
    EXPECT_TRUE(unit.alive);
    EXPECT_EQ(unit.sinceHit, 1e9f);
    EXPECT_EQ(unit.sincePulse, 1e9f);
    EXPECT_EQ(unit.lastHitter, -1);
    const MatchEvent event;
    EXPECT_EQ(event.unit, -1);
    EXPECT_EQ(event.other, -1);
    EXPECT_EQ(event.orlith, -1);
    EXPECT_EQ(event.team, 255);
    const OrlithState state;
    EXPECT_EQ(state.owner, 255);
    EXPECT_EQ(sizeof(MatchTuning), 19 * sizeof(float));
}

}  // namespace
}  // namespace orlith
