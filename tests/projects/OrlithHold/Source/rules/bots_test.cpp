/*
 * Checks the input commands that Bots produces for a Match. The fixture tests place units by hand
 * on two small platforms, call Think or Update, and look at the command and at the bot's stored
 * target, path and timers; the match itself is never stepped there. Reset has to run first, since
 * it seeds the generator and sets up the bot states the tests index. The last test plays whole
 * matches in a physics world, where each step runs Bots::Update, then Match::Step with those
 * inputs, then TakeEvents.
 */
#include "projects/OrlithHold/Source/rules/bots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/physics/physics_world.h"
#include "projects/OrlithHold/Source/rules/arena_loader.h"
#include "projects/OrlithHold/Source/rules/match.h"
#include "tests/common/temp_dir.h"

namespace orlith {
namespace {

// One step at 60 per second, so the loops of 120 steps below cover two seconds.
constexpr float kDt = 1.0f / 60.0f;

// Floats are compared exactly, since equal seeds must give identical commands and not just close
// ones. A NaN in either command makes the two differ.
bool Same(const InputCommand& a, const InputCommand& b) {
    return a.moveX == b.moveX && a.moveZ == b.moveZ && a.aim == b.aim && a.jump == b.jump && a.dash == b.dash &&
           a.pulse == b.pulse && a.rewind == b.rewind;
}

// Two platforms with a gap between them, two orliths and a short nav graph;
// no physics: the tests set the units' state by hand.
class BotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // West covers x from -8 to -2 and East from 2 to 8, both with z from -3 to 3, which leaves
        // a gap of 4 m. The match keeps the address of this arena, so tests that edit it later
        // change what the bots see.
        arena.platforms = {{"West", {-5, -0.5f, 0}, {6, 1, 6}}, {"East", {5, -0.5f, 0}, {6, 1, 6}}};
        arena.orliths = {{"W", {-5, 0, 0}, 2.0f}, {"E", {5, 0, 0}, 2.0f}};
        arena.teams[0] = {"Amber", {1, 0, 0}, {-7, 0, 0}, {{-6, 0, 0}}};
        arena.teams[1] = {"Azure", {0, 0, 1}, {7, 0, 0}, {{6, 0, 0}}};
        // The neighbour lists are written directly, one entry in each direction. The link crosses
        // the gap, so following the path leads a bot to the edge.
        arena.navNodes = {{"w", {-5, 0, 0}, {1}}, {"e", {5, 0, 0}, {0}}};
        (void)match.Init(arena, nullptr, MatchTuning{});
        (void)match.AddUnit("Blaze", 0);
        (void)match.AddUnit("Brook", 1);
        Stand(0, -6, 0);
        Stand(1, 20, 20);  // far away, out of every reach
    }
    void Stand(int unit, float x, float z) {
        Unit& u = match.units[static_cast<std::size_t>(unit)];
        // 0.95 is the height Match::Reset gives a unit spawned on a floor at 0.
        u.position = {x, 0.95f, z};
        u.lastGroundPosition = u.position;
        u.onGround = true;
        u.alive = true;
    }

    ArenaDef arena;
    Match match;
    Bots bots;
};

TEST_F(BotsTest, TheGeneratorIsALinearCongruentialSequence) {
    bots.Reset(match, 1, 0);  // a zero seed becomes 1, then one draw per bot
    Bots fresh;
    fresh.rng = 1;
    const float first = fresh.Random();
    // Worked through from state 1: the new state is 1015568748, shifted right by 8 it is 3967065,
    // and divided by 2^24 that is about 0.2365. Only 24 bits are kept, which a float holds
    // exactly, so the result cannot round up to 1.
    EXPECT_EQ(fresh.rng, 1u * 1664525u + 1013904223u);
    EXPECT_EQ(first, static_cast<float>((1u * 1664525u + 1013904223u) >> 8) / 16777216.0f);
    // Bot 0 takes the first draw after seeding, so its timer starts at about 0.118 s.
    EXPECT_EQ(bots.bots[0].thinkTimer, first * 0.5f);
    for (int i = 0; i < 1000; ++i) {
        const float r = fresh.Random();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
}

TEST_F(BotsTest, ResetKeepsAutopilotAndUpdateWritesOnlyDrivenSeats) {
    bots.Reset(match, 2, 9);
    bots.bots[1].autopilot = true;
    // Autopilot lets a bot drive a seat that is not marked as a bot. The second Reset must keep
    // that flag although it replaces the difficulty.
    match.units[1].isBot = false;
    bots.Reset(match, 0, 9);
    EXPECT_TRUE(bots.bots[1].autopilot);
    EXPECT_EQ(bots.difficulty, 0);
    match.units[0].isBot = false;  // a player's seat
    Stand(1, 6, 2);
    // One entry for two units: Update has to grow the list to reach seat 1, without disturbing
    // what seat 0 already holds.
    std::vector<InputCommand> inputs(1);
    inputs[0].moveX = 0.25f;
    bots.Update(match, kDt, inputs);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].moveX, 0.25f);  // untouched
    EXPECT_NE(inputs[1].moveX, 0.0f);   // the autopilot seat moves
}

TEST_F(BotsTest, ADeadUnitGivesNoInputAndForgetsItsTarget) {
    bots.Reset(match, 1, 7);
    (void)bots.Think(match, 0, kDt);
    // With seed 7 the timer starts at about 0.12 s, longer than one step, so a bot without a
    // target chooses one without waiting for it.
    EXPECT_GE(bots.bots[0].targetOrlith, 0);
    match.units[0].alive = false;
    const InputCommand input = bots.Think(match, 0, kDt);
    EXPECT_TRUE(Same(input, InputCommand{}));
    EXPECT_EQ(bots.bots[0].targetOrlith, -1);
    EXPECT_TRUE(bots.bots[0].path.empty());
    EXPECT_EQ(bots.bots[0].thinkTimer, 0.0f);
    // There are only two units; an index past them gives an empty command.
    EXPECT_TRUE(Same(bots.Think(match, 7, kDt), InputCommand{}));
}

TEST_F(BotsTest, WithoutNavNodesABotRechoosesEveryStepAndWalksStraightAtItsSpot) {
    arena.navNodes.clear();
    bots.Reset(match, 1, 7);
    Stand(0, -7.5f, 2);
    for (int i = 0; i < 3; ++i) {
        const float before = bots.bots[0].thinkTimer;
        const InputCommand input = bots.Think(match, 0, kDt);
        EXPECT_TRUE(bots.bots[0].path.empty());
        // A fresh choice sets the timer to 2 s or more.
        EXPECT_GE(bots.bots[0].thinkTimer, 2.0f);  // chosen again this step
        EXPECT_NE(bots.bots[0].thinkTimer, before);
        const OrlithDef& target = arena.orliths[static_cast<std::size_t>(bots.bots[0].targetOrlith)];
        const glm::vec3 spot = target.position + bots.bots[0].goalOffset;
        // The vec2 holds x and z, so toSpot.y is compared with moveZ. The unit stands at (-7.5,
        // 2), hence + 7.5 and - 2.
        const glm::vec2 toSpot = glm::normalize(glm::vec2(spot.x + 7.5f, spot.z - 2));
        EXPECT_NEAR(input.moveX, toSpot.x, 1e-5f);
        EXPECT_NEAR(input.moveZ, toSpot.y, 1e-5f);
    }
}

TEST_F(BotsTest, ABotAtAnEdgeSlidesAlongItOrStops) {
    bots.Reset(match, 1, 7);
    (void)bots.Think(match, 0, kDt);
    BotState& bot = bots.bots[0];
    // At the west platform's east edge, heading straight east over the gap: it stops.
    bot.targetOrlith = 1;
    // The state is overwritten so that the bot heads for node 1 at x = 5. The timer of 5 s keeps
    // it from choosing something else during the step.
    bot.path = {1};
    bot.pathIndex = 0;
    bot.goalOffset = glm::vec3(0.0f);
    bot.thinkTimer = 5.0f;
    Stand(0, -2.5f, 0.0f);
    InputCommand input = bots.Think(match, 0, kDt);
    EXPECT_EQ(input.moveX, 0.0f);
    EXPECT_EQ(input.moveZ, 0.0f);
    // A blocked bot cuts its timer to 0.3 s at most, so it soon chooses again instead of standing
    // at the edge for the remaining 5 s.
    EXPECT_LE(bot.thinkTimer, 0.3f);
    // Near the south-east corner, the goal north-east beyond the edge: it slides north along it.
    bot.thinkTimer = 5.0f;
    // Node 1 lies 7.5 m further along x and 2.9 m along z. The x part would cross the edge at -2
    // and is dropped, which leaves the positive z part.
    Stand(0, -2.5f, -2.9f);
    input = bots.Think(match, 0, kDt);
    EXPECT_EQ(input.moveX, 0.0f);
    EXPECT_GT(input.moveZ, 0.0f);
    // At the south edge with the goal south-east: it slides east along it.
    bot.thinkTimer = 5.0f;
    bot.targetOrlith = 0;
    bot.pathIndex = 1;  // every path node reached: the goal is the orlith's spot
    // The orlith moves off the platform, whose edge is at z = -3. From (-6, -2.5) the way is 3 m
    // along x and 7.5 m along -z, so z is dropped this time.
    arena.orliths[0].position = {-3, 0, -10};
    Stand(0, -6, -2.5f);
    input = bots.Think(match, 0, kDt);
    EXPECT_GT(input.moveX, 0.0f);
    EXPECT_EQ(input.moveZ, 0.0f);
}

TEST_F(BotsTest, ARivalAcrossAGapIsAimedAtAndPulsedButNotWalkedTo) {
    bots.Reset(match, 2, 7);
    Stand(0, -2.5f, 0);  // west platform's east edge
    Stand(1, 2.5f, 0);   // east platform's west edge: 5 m away across the gap
    match.units[1].yaw = 0.0f;
    InputCommand input{};
    bool pulsed = false;
    for (int i = 0; i < 120 && !pulsed; ++i) {
        input = bots.Think(match, 0, kDt);
        pulsed = input.pulse;
        EXPECT_LE(input.moveX, 0.0f) << i;  // never toward the gap
    }
    EXPECT_EQ(bots.bots[0].enemy, 1);
    // Aim is atan2(x, z), so zero faces +z and straight east is a quarter turn. The tolerance of
    // about 0.61 rad leaves room for the bot's aiming error.
    EXPECT_NEAR(input.aim, std::atan2(5.0f, 0.0f), 0.7f * 0.87f);
    // Out of reach (5 m > 0.9 x 4 m): the aim timer never fills, no pulse.
    EXPECT_FALSE(pulsed);
    // 3 m is below the 3.6 m limit (0.9 x 4 m), so the aim timer can now fill.
    Stand(1, 0.5f, 0);  // now 3 m away, still over the gap: hovering, not walkable
    match.units[1].onGround = false;
    for (int i = 0; i < 120 && !pulsed; ++i) {
        input = bots.Think(match, 0, kDt);
        pulsed = input.pulse;
        EXPECT_LE(input.moveX, 0.0f) << i;
    }
    EXPECT_TRUE(pulsed);
}

TEST_F(BotsTest, DifficultiesOtherThanEasyAndHardTurnAtTheNormalRate) {
    for (const std::uint8_t difficulty : {0, 1, 2, 3, 200}) {
        bots.Reset(match, difficulty, 7);
        Stand(0, -5, 0);
        Stand(1, -3, 0);  // straight east, in reach
        bots.bots[0].yaw = 0.0f;
        (void)bots.Think(match, 0, kDt);
        // East is a quarter turn (1.57 rad) from yaw 0, more than any of these rates covers in a
        // step, so the yaw after one Think shows the rate itself: 7 / 60 is about 0.117 rad.
        // Values 3 and 200 must fall back to 7.
        const float rate = difficulty == 0 ? 4.0f : difficulty == 2 ? 12.0f : 7.0f;
        EXPECT_NEAR(bots.bots[0].yaw, rate * kDt, 1e-6f) << int(difficulty);
    }
}

TEST_F(BotsTest, SameSeedAndStateGiveTheSameInputs) {
    Bots a;
    Bots b;
    a.Reset(match, 1, 42);
    b.Reset(match, 1, 42);
    for (int i = 0; i < 200; ++i) {
        // The rival drifts from x = -3 to about -1, passing the platform edge at -2 halfway, so
        // both bots meet changing situations. Each has its own generator, so the draws of one do
        // not shift the other's.
        Stand(1, -3.0f + 0.01f * static_cast<float>(i), 1.0f);
        ASSERT_TRUE(Same(a.Think(match, 0, kDt), b.Think(match, 0, kDt))) << i;
    }
}

// Whole matches of eight bots on the shipped arena, shortened to one minute.
struct MatchRun {
    // Collected over the whole match, as TakeEvents empties the match's own list each time.
    std::vector<MatchEvent> events;
    bool over = false;
};

MatchRun PlayShippedArena(std::uint8_t difficulty, std::uint32_t seed) {
    MatchRun run;
    ArenaDef arena;
    std::string error;
    const char* source = std::getenv("KAVO_SOURCE_DIR");
    // ASSERT needs a function returning void, so the checks in here are EXPECT.
    EXPECT_NE(source, nullptr);
    const std::string text =
        kavo::test::ReadTestFile(std::filesystem::path(source) / "projects/OrlithHold/Data/arena.json");
    EXPECT_TRUE(ParseArena(arena, text, error)) << error;
    // Set before Init and Reset, so the clock starts at 60 s.
    arena.matchSeconds = 60.0f;
    kavo::physics::PhysicsWorld physics;
    EXPECT_TRUE(physics.Init({}));
    Match match;
    EXPECT_TRUE(match.Init(arena, &physics, MatchTuning{}));
    for (const char* name : {"Blaze", "Ash", "Cinder", "Flint"}) {
        (void)match.AddUnit(name, 0);
    }
    for (const char* name : {"Brook", "Mist", "Rill", "Wren"}) {
        (void)match.AddUnit(name, 1);
    }
    match.Reset();
    Bots bots;
    bots.Reset(match, difficulty, seed);
    std::vector<InputCommand> inputs;
    // 61 seconds of steps for a 60 second match: the spare second absorbs rounding in the clock,
    // and the bound ends the loop if the match never finishes.
    for (int step = 0; step < 60 * 61 && !match.over; ++step) {
        bots.Update(match, kDt, inputs);
        match.Step(kDt, inputs);
        const std::vector<MatchEvent> events = match.TakeEvents();
        run.events.insert(run.events.end(), events.begin(), events.end());
    }
    run.over = match.over;
    return run;
}

TEST(BotMatchTest, FullBotMatchesFinishAtEveryDifficultyAndReplayExactly) {
    for (const std::uint8_t difficulty : {0, 1, 2}) {
        const MatchRun first = PlayShippedArena(difficulty, 7);
        ASSERT_TRUE(first.over) << int(difficulty);
        ASSERT_FALSE(first.events.empty());
        // A finished match does nothing more, so MatchOver has to be the last event.
        EXPECT_EQ(first.events.back().kind, static_cast<std::uint8_t>(MatchEventKind::MatchOver));
        int captures = 0;
        int pulses = 0;
        for (const MatchEvent& event : first.events) {
            captures += event.kind == static_cast<std::uint8_t>(MatchEventKind::OrlithCaptured);
            pulses += event.kind == static_cast<std::uint8_t>(MatchEventKind::Pulse);
        }
        EXPECT_GT(captures, 0) << int(difficulty);  // the bots do play
        EXPECT_GT(pulses, 0) << int(difficulty);
        if (difficulty == 1) {
            // The second run builds its own arena, physics world and match, so equal events show
            // that the result depends only on difficulty and seed.
            const MatchRun second = PlayShippedArena(difficulty, 7);
            ASSERT_EQ(second.events.size(), first.events.size());
            for (std::size_t i = 0; i < first.events.size(); ++i) {
                const MatchEvent& a = first.events[i];
                const MatchEvent& b = second.events[i];
                ASSERT_TRUE(a.kind == b.kind && a.unit == b.unit && a.other == b.other && a.orlith == b.orlith &&
                            a.team == b.team)
                    << i;
            }
        }
    }
}

}  // namespace
}  // namespace orlith
