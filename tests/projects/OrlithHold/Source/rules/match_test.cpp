/*
 * Checks the rules of a Match: spawning, orlith capture, pulses, falls and their credit, rewind,
 * the clock, and the client-side calls. The fixture's Begin initialises the match, adds the units
 * and resets it; a test then places units and either calls one rule directly or runs whole steps.
 * Results are read from the unit and orlith fields and from TakeEvents, which empties the list, so
 * each call shows only what happened since the last one. A test that begins again with physics
 * must first clear the match and shut the world down.
 */
#include "projects/OrlithHold/Source/rules/match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/physics/character/character_virtual.h"
#include "engine/physics/physics_world.h"

namespace orlith {
namespace {

constexpr float kDt = 1.0f / 60.0f;
// Compared exactly with the yaw of a spawned unit, so it needs enough digits to round to the
// nearest float.
constexpr float kPi = 3.14159265358979f;

// Reduces events to their kind numbers, so one comparison checks count and order. The numbers used
// below are 0 captured, 1 lost, 4 pulse, 5 respawn and 6 match over.
std::vector<std::uint8_t> Kinds(const std::vector<MatchEvent>& events) {
    std::vector<std::uint8_t> kinds;
    for (const MatchEvent& event : events) {
        kinds.push_back(event.kind);
    }
    return kinds;
}

// A 20 x 20 floor with two orliths; team 0 has two spawns, team 1 one.
ArenaDef RulesArena() {
    ArenaDef arena;
    // The floor covers -10 to 10 in x and z with its top at y = 0. Anything beyond 10 falls.
    arena.platforms = {{"Floor", {0, -0.5f, 0}, {20, 1, 20}}};
    arena.orliths = {{"O", {0, 0, 0}, 3.5f}, {"P", {8, 0, 8}, 2.0f}};
    arena.teams[0] = {"Amber", {1, 0.5f, 0}, {0, 0, -9}, {{-5, 0, -5}, {-3, 0, -5}}};
    arena.teams[1] = {"Azure", {0, 0.5f, 1}, {0, 0, 9}, {{5, 0, 5}}};
    return arena;
}

// A match on the rules arena, in a running physics world (or none).
class MatchRulesTest : public ::testing::Test {
protected:
    void Begin(bool withPhysics, std::initializer_list<std::uint8_t> teams) {
        if (withPhysics) {
            ASSERT_TRUE(physics.Init({}));
        }
        (void)match.Init(arena, withPhysics ? &physics : nullptr, MatchTuning{});
        // Names go by unit index and not by team, so unit 1 is "Ash" in each test. There are
        // eight, which limits the teams list to eight entries.
        const char* names[] = {"Blaze", "Ash", "Cinder", "Flint", "Brook", "Mist", "Rill", "Wren"};
        int n = 0;
        for (const std::uint8_t team : teams) {
            (void)match.AddUnit(names[n++], team);
        }
        // Reset comes after the units are added, because it puts them at their spawns.
        match.Reset();
    }
    // Puts a unit (and its character) standing at a spot of the floor.
    void Place(int unit, float x, float z, float yaw = 0.0f) {
        Unit& u = match.units[static_cast<std::size_t>(unit)];
        u.position = {x, 0.95f, z};
        u.velocity = glm::vec3(0.0f);
        u.yaw = yaw;
        // The character keeps its own position and velocity, so both copies are moved together;
        // otherwise the next step would start from the old place. Matches without physics have no
        // character to move.
        if (u.character != 0xFFFFFFFFu) {
            auto& character = *(*physics.GetCharacters())[u.character].character;
            character.SetPosition(u.position);
            character.SetLinearVelocity(glm::vec3(0.0f));
        }
    }
    Unit& U(int i) { return match.units[static_cast<std::size_t>(i)]; }

    // The match keeps pointers to the arena and the world. Declared last, it is destroyed first,
    // while both still exist.
    ArenaDef arena = RulesArena();
    kavo::physics::PhysicsWorld physics;
    Match match;
};

TEST_F(MatchRulesTest, ResetRespawnsTheKthUnitOfATeamAtSpawnKModuloTheCount) {
    Begin(true, {0, 1, 0, 0});
    // Units 0, 2 and 3 are the team's k = 0, 1 and 2. With two spawns, k = 2 wraps to 0, so units
    // 0 and 3 share a spot. Unit 1 is k = 0 of its own team and does not advance the count of team
    // 0.
    EXPECT_EQ(U(0).position, glm::vec3(-5, 0.95f, -5));
    EXPECT_EQ(U(2).position, glm::vec3(-3, 0.95f, -5));
    EXPECT_EQ(U(3).position, glm::vec3(-5, 0.95f, -5));  // three units, two spawns
    EXPECT_EQ(U(1).position, glm::vec3(5, 0.95f, 5));
    EXPECT_EQ(U(0).yaw, 0.0f);
    // Yaw 0 faces +z and pi faces -z, so the teams start facing each other's side.
    EXPECT_EQ(U(1).yaw, kPi);
    // A huge value means that no pulse has happened yet.
    EXPECT_EQ(U(0).sincePulse, 1e9f);
    EXPECT_EQ(match.timeLeft, 360.0f);
    EXPECT_EQ(match.orliths.size(), 2u);
    const auto& character = *(*physics.GetCharacters())[U(3).character].character;
    EXPECT_EQ(character.GetPosition(), U(3).position);
}

TEST_F(MatchRulesTest, BothSpiresFullInOneStepGoToTeamZeroAndTheMatchStops) {
    Begin(false, {0, 1});
    match.charge[0] = match.charge[1] = 100.0f;
    // An empty input list is accepted; no unit needs an entry.
    match.Step(kDt, {});
    EXPECT_TRUE(match.over);
    EXPECT_EQ(match.winner, 0);
    const std::vector<MatchEvent> events = match.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, static_cast<std::uint8_t>(MatchEventKind::MatchOver));
    EXPECT_EQ(events[0].team, 0);
    EXPECT_TRUE(match.events.empty());
    const float elapsed = match.elapsed;
    match.Step(kDt, {});  // over: nothing happens
    EXPECT_EQ(match.elapsed, elapsed);
    EXPECT_TRUE(match.TakeEvents().empty());
}

TEST_F(MatchRulesTest, TheClockDecidesByTheHigherSpireAndEqualSpiresDraw) {
    for (const float second : {3.0f, 5.0f, 4.0f}) {
        Begin(false, {0, 1});
        // Half a step is left, so this one step ends the match, and timeLeft must stop at 0 and
        // not go below.
        match.timeLeft = kDt / 2;
        match.charge[0] = 4.0f;
        match.charge[1] = second;
        match.Step(kDt, {});
        EXPECT_EQ(match.timeLeft, 0.0f);
        EXPECT_TRUE(match.over);
        // 3 against 4 gives team 0, 5 against 4 gives team 1, and 4 against 4 is a draw, written
        // as 255.
        EXPECT_EQ(match.winner, second < 4.0f ? 0 : second > 4.0f ? 1 : 255);
        EXPECT_EQ(Kinds(match.TakeEvents()), (std::vector<std::uint8_t>{6}));
    }
}

TEST_F(MatchRulesTest, OrlithsAreCapturedLostContestedAndSlideBack) {
    Begin(false, {0, 0, 0, 1});
    // Three team-0 units at O capture at twice the rate: 2 s for 4 capture seconds.
    Place(0, 0, 0);
    Place(1, 1, 1);
    Place(2, -1, 0);
    Place(3, 9, -9);
    // One unit moves progress by 0.25 per second and three by 0.5, so full progress takes 120
    // steps. 118 steps reach about 0.983 and 122 pass 1; the two steps on either side allow for
    // rounding in the sum.
    for (int i = 0; i < 118; ++i) {
        match.UpdateOrliths(kDt);
    }
    EXPECT_EQ(match.orliths[0].owner, 255);
    for (int i = 0; i < 4; ++i) {
        match.UpdateOrliths(kDt);
    }
    EXPECT_EQ(match.orliths[0].owner, 0);
    EXPECT_EQ(match.orliths[0].count0, 3);
    EXPECT_EQ(U(0).captures, 1);
    // Unit 3 is of the other team and far outside the radius, so it gets no credit.
    EXPECT_EQ(U(3).captures, 0);
    EXPECT_EQ(Kinds(match.TakeEvents()), (std::vector<std::uint8_t>{0}));

    // Contested: progress and owner stay, the owner's spire still charges.
    Place(3, 0.5f, -0.5f);
    const float before = match.charge[0];
    match.UpdateOrliths(1.0f);
    EXPECT_TRUE(match.orliths[0].contested);
    EXPECT_EQ(match.orliths[0].progress, 1.0f);
    // One owned orlith charges the spire by 0.25 per second, here over a single step of one
    // second.
    EXPECT_NEAR(match.charge[0] - before, 0.25f, 1e-6f);

    // Team 1 alone pushes it past zero (lost), and on to -1 (captured).
    for (int i : {0, 1, 2}) {
        Place(i, -9, -9);
    }
    // One unit for 4.05 s moves progress by 1.0125, from 1 to about -0.0125. Just past zero is
    // enough to lose the orlith but not to capture it.
    match.UpdateOrliths(4.05f);
    EXPECT_EQ(match.orliths[0].owner, 255);
    EXPECT_EQ(Kinds(match.TakeEvents()), (std::vector<std::uint8_t>{1}));
    match.UpdateOrliths(4.0f);  // one unit: 0.25 per second
    EXPECT_EQ(match.orliths[0].owner, 1);
    // Another 4 s would lead to about -1.0125; progress stops at -1.
    EXPECT_EQ(match.orliths[0].progress, -1.0f);
    EXPECT_EQ(Kinds(match.TakeEvents()), (std::vector<std::uint8_t>{0}));

    // Empty: an owned orlith slides back to its owner's side, an unowned one to neutral.
    Place(3, 9, -9);
    match.orliths[0].progress = -0.5f;
    match.orliths[1].progress = 0.3f;
    match.UpdateOrliths(1.0f);
    // The slide is 0.25 per second too: -0.5 goes to -0.75, toward the side of team 1, which owns
    // it.
    EXPECT_EQ(match.orliths[0].progress, -0.75f);
    EXPECT_NEAR(match.orliths[1].progress, 0.05f, 1e-6f);
    match.UpdateOrliths(1.0f);
    // 0.05 is less than one more slide of 0.25, so it stops at 0 and does not swing to the other
    // side.
    EXPECT_EQ(match.orliths[1].progress, 0.0f);
    EXPECT_TRUE(match.TakeEvents().empty());
}

TEST_F(MatchRulesTest, PulseHitsWithinRangeAndConeAndCloseRivalsWhateverTheFacing) {
    Begin(false, {0, 1});
    struct Case {
        glm::vec3 rival;  // x, y offset, z from the attacker at the origin facing +z
        bool hit;
    };
    // (2, 2) is 0.785 rad off the facing and about 2.83 m away, so both limits hold. (3, 1) is in
    // range at 3.16 m, but 1.25 rad off.
    const Case cases[] = {
        {{0, 0, -0.6f}, true},   // right behind, within 0.6 m
        {{0, 0, -0.61f}, false},  // just beyond: outside the cone
        {{0, 0, 4.0f}, true},    // at the edge of the range
        {{0, 0, 4.01f}, false},
        {{2.0f, 0, 2.0f}, true},  // 45 degrees off, inside the 0.87 rad cone
        {{3.0f, 0, 1.0f}, false},
        {{0, 2.5f, 1.0f}, false},  // too far above
    };
    for (const Case& c : cases) {
        Place(0, 0, 0);
        Place(1, c.rival.x, c.rival.z);
        U(1).position.y += c.rival.y;
        // Stun and last hitter are cleared, or a hit from the case before would pass for one in
        // this case.
        U(1).stunTimer = 0.0f;
        U(1).lastHitter = -1;
        // Called directly, Pulse ignores the cooldown left by the case before; the wait is
        // enforced in Step, as the next test shows.
        match.Pulse(0, 0.0f);
        EXPECT_EQ(U(1).lastHitter == 0, c.hit) << c.rival.x << " " << c.rival.z;
        if (c.hit) {
            const float dist = std::sqrt(c.rival.x * c.rival.x + c.rival.z * c.rival.z);
            // The sideways push falls by a tenth per metre: 12.22 at 0.6 m, about 9.32 at 2.83 m
            // and 7.8 at 4 m. The upward speed is 5.5 at any distance.
            EXPECT_NEAR(glm::length(glm::vec2(U(1).velocity.x, U(1).velocity.z)), (1.0f - dist * 0.1f) * 13.0f, 1e-4f);
            EXPECT_EQ(U(1).velocity.y, 5.5f);
            EXPECT_EQ(U(1).stunTimer, 0.55f);
            EXPECT_EQ(U(1).sinceHit, 0.0f);
        }
    }
    EXPECT_EQ(U(0).pulseCooldown, 1.0f);
    EXPECT_EQ(U(0).sincePulse, 0.0f);
}

TEST_F(MatchRulesTest, APulseRequestIsTakenWhenTheCooldownRunsOutInTheStep) {
    Begin(false, {0, 1});
    std::vector<InputCommand> inputs(2);
    inputs[0].pulse = true;
    // The cooldown is reduced before the request is looked at, so exactly one step of cooldown is
    // gone in time. With 1.01 steps a rest remains and the request is refused.
    U(0).pulseCooldown = kDt;
    match.Step(kDt, inputs);
    EXPECT_EQ(Kinds(match.TakeEvents()), (std::vector<std::uint8_t>{4}));
    U(0).pulseCooldown = kDt * 1.01f;
    match.Step(kDt, inputs);
    EXPECT_TRUE(match.TakeEvents().empty());
    U(0).pulseCooldown = 0.0f;
    U(0).stunTimer = 0.1f;  // stunned units cannot pulse
    match.Step(kDt, inputs);
    EXPECT_TRUE(match.TakeEvents().empty());
}

TEST_F(MatchRulesTest, AScriptedPulseKnocksARivalOffTheArenaForARingOutAndARespawn) {
    Begin(true, {0, 1});
    Place(0, 0, 7);      // facing +z, toward the edge at z = 10
    Place(1, 0, 8.5f);
    std::vector<InputCommand> inputs(2);
    inputs[0].pulse = true;
    match.Step(kDt, inputs);
    // Released after one step, so the rival is pushed once and no second pulse event appears.
    inputs[0].pulse = false;
    EXPECT_EQ(U(1).lastHitter, 0);
    std::vector<MatchEvent> events = match.TakeEvents();
    int steps = 1;
    // The bound of 600 steps, ten seconds, ends the loop if the rival never falls.
    while (U(1).alive && steps < 600) {
        match.Step(kDt, inputs);
        const std::vector<MatchEvent> more = match.TakeEvents();
        events.insert(events.end(), more.begin(), more.end());
        ++steps;
    }
    ASSERT_FALSE(U(1).alive);
    // 180 steps are 3 s.
    EXPECT_LT(steps, 180);  // well inside the 5 s credit window
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, static_cast<std::uint8_t>(MatchEventKind::Pulse));
    EXPECT_EQ(events[1].kind, static_cast<std::uint8_t>(MatchEventKind::RingOut));
    EXPECT_EQ(events[1].unit, 1);
    EXPECT_EQ(events[1].other, 0);
    EXPECT_EQ(events[1].team, 0);
    EXPECT_EQ(U(0).ringOuts, 1);
    EXPECT_EQ(U(1).falls, 1);
    EXPECT_EQ(U(1).respawnTimer, 3.0f);
    // A dead unit's character is parked at (0, 50, 0), away from play.
    EXPECT_EQ((*physics.GetCharacters())[U(1).character].character->GetPosition(), glm::vec3(0, 50, 0));

    // 3 s are 180 steps; five more cover rounding in the timer.
    for (int i = 0; i < 185; ++i) {  // the 3 s respawn delay
        match.Step(kDt, inputs);
    }
    EXPECT_EQ(Kinds(match.TakeEvents()), (std::vector<std::uint8_t>{5}));
    EXPECT_TRUE(U(1).alive);
    EXPECT_EQ(U(1).lastHitter, -1);
    EXPECT_NEAR(U(1).position.x, 5.0f, 1e-3f);  // back at its spawn
}

TEST_F(MatchRulesTest, FallsAreCreditedOnlyToARivalWithinTheWindow) {
    struct Case {
        std::uint8_t hitterTeam;
        float sinceHit;
        MatchEventKind expected;
    };
    const Case cases[] = {{1, 4.9f, MatchEventKind::RingOut},
                          {1, 5.1f, MatchEventKind::Fell},
                          {0, 0.0f, MatchEventKind::Fell}};
    for (const Case& c : cases) {
        // The match lets go of its characters and bodies while the world still exists, then the
        // world shuts down, and only then can Begin start it again for the next case.
        match.ClearPhysics();
        physics.Shutdown();
        Begin(true, {0, c.hitterTeam});
        Place(0, 0, 0);
        // The kill height is -12 by default. Falling at 10 m/s covers about 0.17 m in a step,
        // which takes the unit from -11.95 past it.
        U(0).position.y = -11.95f;  // about to pass the kill height
        U(0).velocity.y = -10.0f;
        (*physics.GetCharacters())[U(0).character].character->SetPosition(U(0).position);
        U(0).lastHitter = 1;
        // The step adds kDt before it judges the fall, so subtracting it here makes the judged
        // value the one in the table. In the third case the hitter is a teammate, so even a hit at
        // 0 s gives no credit.
        U(0).sinceHit = c.sinceHit - kDt;
        std::vector<InputCommand> inputs(2);
        inputs[0].pulse = true;  // lost: it is rung out in this step
        match.Step(kDt, inputs);
        const std::vector<MatchEvent> events = match.TakeEvents();
        ASSERT_EQ(events.size(), 1u) << c.sinceHit;
        EXPECT_EQ(events[0].kind, static_cast<std::uint8_t>(c.expected)) << c.sinceHit;
        EXPECT_EQ(U(1).ringOuts, c.expected == MatchEventKind::RingOut ? 1 : 0);
    }
}

TEST_F(MatchRulesTest, RewindLooksBackAtMostThreeTenthsOfASecond) {
    // The rival stands within reach only during steps 19 to 25; the pulse comes at step 40.
    struct Case {
        float rewind;
        bool hit;
    };
    // A rewind of 0.3 s is 18 steps and lands on step 22, inside the window. 5 s is cut to the
    // same 0.3 and hits too. 0.1 s is 6 steps and lands on step 34, when the rival is gone again;
    // a negative value counts as 0.
    const Case cases[] = {{0.3f, true}, {5.0f, true}, {0.0f, false}, {-1.0f, false}, {0.1f, false}};
    for (const Case& c : cases) {
        match.ClearPhysics();
        physics.Shutdown();
        Begin(true, {0, 1});
        Place(0, 0, 0);
        std::vector<InputCommand> inputs(2);
        for (int step = 1; step <= 40; ++step) {
            if (step == 1 || step == 19 || step == 26) {
                // 2 m is within the pulse's 4 m and 9 m is not.
                Place(1, 0, step == 19 ? 2.0f : 9.0f);
            }
            inputs[0].pulse = step == 40;
            inputs[0].rewind = c.rewind;
            match.Step(kDt, inputs);
        }
        EXPECT_EQ(U(1).lastHitter == 0, c.hit) << c.rewind;
    }
}

TEST_F(MatchRulesTest, TheHistoryRingHoldsThirtyTwoFrames) {
    Begin(false, {0, 1});
    for (int i = 0; i < 40; ++i) {
        match.Step(kDt, {});
    }
    ASSERT_EQ(match.history.size(), 32u);
    // 40 steps wrap once around the 32 slots, so index 8 is written next and holds the oldest
    // frame. The newest sits just before it: (8 + 31) % 32 = 7.
    EXPECT_EQ(match.historyIndex, 40u % 32u);
    const HistoryFrame& newest = match.history[(match.historyIndex + 31) % 32];
    EXPECT_FLOAT_EQ(newest.time, 40 * kDt);
    EXPECT_EQ(newest.positions.size(), 2u);
    // One bit per unit, so units 0 and 1 alive give binary 11, which is 3.
    EXPECT_EQ(newest.alive, (std::vector<std::uint32_t>{3u}));
    match.Reset();
    EXPECT_TRUE(match.history.empty());
    EXPECT_EQ(match.historyIndex, 0u);
}

TEST_F(MatchRulesTest, AClientAppliesServerStatesAndPredictsItsOwnUnit) {
    Begin(true, {0, 1});
    // A copy of the unit with each part changed. Name, team, bot flag and character slot are
    // identity and must stay as they are locally; position, velocity and scores are taken over.
    Unit state = U(1);
    state.name = "Impostor";
    state.team = 0;
    state.isBot = false;
    state.character = 99;
    state.position = {1, 2, 3};
    state.velocity = {4, 0, 0};
    state.ringOuts = 7;
    match.ApplyUnitState(1, state);
    EXPECT_EQ(U(1).name, "Ash");
    EXPECT_EQ(U(1).team, 1);
    EXPECT_TRUE(U(1).isBot);
    EXPECT_NE(U(1).character, 99u);
    EXPECT_EQ(U(1).ringOuts, 7);
    const auto& character = *(*physics.GetCharacters())[U(1).character].character;
    // The state must reach the character too, since the next move starts from there.
    EXPECT_EQ(character.GetPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(character.GetLinearVelocity(), glm::vec3(4, 0, 0));
    state.alive = false;
    match.ApplyUnitState(1, state);
    // A state with alive = false parks the character at (0, 50, 0), whatever position it carries.
    EXPECT_EQ(character.GetPosition(), glm::vec3(0, 50, 0));
    EXPECT_EQ(character.GetLinearVelocity(), glm::vec3(0.0f));
    match.ApplyUnitState(2, state);   // no such unit
    // Indices outside the unit list, on either side, have to be ignored.
    match.ApplyUnitState(-1, state);

    InputCommand input{};
    input.pulse = true;
    match.PredictUnit(0, input, kDt);
    // The prediction starts the cooldown at once, so the client shows its own pulse without
    // waiting.
    EXPECT_EQ(U(0).pulseCooldown, 1.0f);
    EXPECT_EQ(U(0).sincePulse, 0.0f);
    EXPECT_TRUE(match.TakeEvents().empty());  // events come from the server
    U(1).respawnTimer = 0.01f;
    match.PredictUnit(1, input, kDt);
    // The timer stops at 0 and does not run on to a negative value.
    EXPECT_EQ(U(1).respawnTimer, 0.0f);
    match.PredictUnit(5, input, kDt);
}

TEST_F(MatchRulesTest, InputsThatAreNotNumbersMoveNothingAndRewindCountsAsZero) {
    Begin(true, {0, 1});
    const float nan = std::nanf("");
    // Dash and pulse are requested as well, so the NaN aim and rewind also reach the code for
    // those two.
    std::vector<InputCommand> inputs(2, InputCommand{nan, nan, nan, false, true, true, nan});
    for (int i = 0; i < 10; ++i) {
        match.Step(kDt, inputs);
    }
    // NaN spreads through arithmetic, so one that got into the movement would show as a position
    // that is not finite. The unit has to remain at its spawn, x = -5.
    EXPECT_NEAR(U(0).position.x, -5.0f, 1e-3f);
    EXPECT_TRUE(std::isfinite(U(0).position.y));
    EXPECT_EQ(U(0).yaw, 0.0f);
}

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
    // 255 means no winner, as 0 and 1 are teams.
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
    // Starting both times at 1e9 s puts them far outside windows such as the 5 s fall credit.
    EXPECT_EQ(unit.sinceHit, 1e9f);
    EXPECT_EQ(unit.sincePulse, 1e9f);
    EXPECT_EQ(unit.lastHitter, -1);
    const MatchEvent event;
    // -1 marks an unused index here, since 0 is a valid unit or orlith.
    EXPECT_EQ(event.unit, -1);
    EXPECT_EQ(event.other, -1);
    EXPECT_EQ(event.orlith, -1);
    EXPECT_EQ(event.team, 255);
    const OrlithState state;
    EXPECT_EQ(state.owner, 255);
    // Pins the struct to 19 floats without padding. Adding or removing a tuning value means
    // changing this number too.
    EXPECT_EQ(sizeof(MatchTuning), 19 * sizeof(float));
}

}  // namespace
}  // namespace orlith
