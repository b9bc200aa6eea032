// One unit's motion through its character: the movement rules and how the
// unit meets the arena's boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/physics/character/character_virtual.h"
#include "engine/physics/physics_world.h"
#include "projects/OrlithHold/Source/rules/match.h"

namespace orlith {
namespace {

// Each case places a unit in a small arena of boxes, feeds it commands through Match::MoveUnit in
// steps of 1/60 s, and reads back the unit's position, velocity and flags. Start hands the arena
// to the match, so a case changes its boxes before calling it. MoveUnit is called directly and the
// rest of the match step does not run, so what that step counts down, such as the dash cooldown,
// stands still here.
constexpr float kDt = 1.0f / 60.0f;
constexpr float kPi = 3.14159265358979f;
// A standing unit's centre: half the capsule plus the padding its character keeps.
constexpr float kStandY = 0.92f;

class UnitMovementTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(physics.Init({}));
        // A box is a centre and full sizes: centre -0.5 with height 1 puts the floor's top at y =
        // 0, and it reaches 10 m each way.
        arena.platforms = {{"Floor", {0, -0.5f, 0}, {20, 1, 20}}};
        arena.orliths = {{"O", {0, 0, 0}, 3.5f}};
    }
    // Starts the match on the arena as it is now, with one unit at the spot.
    Unit& Start(const glm::vec3& spot) {
        // EXPECT, since a fatal assertion cannot be used in a function that returns a value.
        EXPECT_TRUE(match.Init(arena, &physics, MatchTuning{}));
        (void)match.AddUnit("Blaze", 0);
        Unit& unit = match.units[0];
        // The unit and its character each hold a position, so both are set to agree before the
        // first step.
        unit.position = spot;
        (*physics.GetCharacters())[unit.character].character->SetPosition(spot);
        return unit;
    }
    void Move(const InputCommand& input, int steps) {
        for (int i = 0; i < steps; ++i) {
            match.MoveUnit(match.units[0], input, kDt);
        }
    }
    static float Horizontal(const glm::vec3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

    // Declared before the match, which is given a pointer to it: members are destroyed in reverse
    // order, so the world outlives the match.
    kavo::physics::PhysicsWorld physics;
    ArenaDef arena;
    Match match;
};

InputCommand Stick(float x, float z, float aim = 0.0f) { return InputCommand{x, z, aim, false, false, false, 0.0f}; }

TEST_F(UnitMovementTest, FallsLandsAndStandsStill) {
    Unit& unit = Start({0, 3, 0});
    // The 2.08 m drop takes about 0.43 s at 22 m/s^2, so a second leaves time to settle.
    Move({}, 60);
    EXPECT_TRUE(unit.onGround);
    EXPECT_NEAR(unit.position.y, kStandY, 0.002f);
    Move({}, 1);
    // Grounded without a jump: no vertical speed before the update, none after.
    EXPECT_EQ(unit.velocity.y, 0.0f);
    EXPECT_NEAR(unit.lastGroundPosition.y, kStandY, 0.002f);
}

TEST_F(UnitMovementTest, SlidesAlongAWall) {
    arena.cover = {{"Wall", {0, 1.5f, 3}, {20, 3, 1}}};
    Unit& unit = Start({0, kStandY, 0});
    Move(Stick(0.7f, 0.7f), 60);
    // The wall's near face is at 3 - 0.5 = 2.5, and the unit's centre stops 0.42 short of it.
    EXPECT_NEAR(unit.position.z, 2.5f - 0.42f, 0.01f);
    EXPECT_GT(unit.position.x, 3.0f);
    EXPECT_TRUE(unit.onGround);
}

TEST_F(UnitMovementTest, ClimbsAThirtyCentimetreStepNotAFiftyCentimetreOne) {
    for (const float height : {0.3f, 0.5f}) {
        arena.cover = {{"Step", {0, height / 2, 8}, {20, height, 10}}};  // its face at z = 3
        Unit& unit = Start({0, kStandY, 0});
        Move(Stick(0, 1), 60);
        // 0.4 lies between the two heights, which avoids comparing floats for equality.
        if (height < 0.4f) {
            EXPECT_GT(unit.position.z, 4.0f);
            EXPECT_NEAR(unit.position.y, kStandY + height, 0.01f);
        } else {
            EXPECT_NEAR(unit.position.z, 3.0f - 0.42f, 0.01f);
            EXPECT_NEAR(unit.position.y, kStandY, 0.01f);
        }
        match.ClearPhysics();
    }
}

TEST_F(UnitMovementTest, WalksOffAnEdgeAndFalls) {
    arena.platforms = {{"Ledge", {0, -0.5f, 0}, {4, 1, 4}}};
    Unit& unit = Start({0, kStandY, 0});
    // The edge is at x = 2, reached after about a third of a second, which leaves the rest for
    // falling.
    Move(Stick(1, 0), 60);
    EXPECT_FALSE(unit.onGround);
    EXPECT_LT(unit.position.y, -1.0f);
    EXPECT_LT(unit.velocity.y, -5.0f);
    // It remembers where it last had ground: at the edge.
    EXPECT_NEAR(unit.lastGroundPosition.x, 2.0f, 0.5f);
    EXPECT_GT(unit.lastGroundPosition.y, 0.0f);
}

TEST_F(UnitMovementTest, TheSameInputsGiveTheSamePositions) {
    arena.cover = {{"Step", {3, 0.15f, 3}, {2, 0.3f, 2}}, {"Block", {-3, 1, 0}, {1, 2, 3}}};
    const auto run = [this] {
        Start({0, 2, 0});
        std::vector<float> trace;
        for (int i = 0; i < 300; ++i) {
            const float t = 0.04f * static_cast<float>(i);
            // The two different frequencies keep the stick's direction and length changing, so the
            // path is not a simple loop.
            InputCommand input = Stick(std::sin(t), std::cos(1.7f * t), t);
            input.jump = i % 70 == 5;
            input.dash = i % 90 == 40;
            match.MoveUnit(match.units[0], input, kDt);
            const Unit& unit = match.units[0];
            trace.insert(trace.end(), {unit.position.x, unit.position.y, unit.position.z, unit.velocity.y});
        }
        match.ClearPhysics();
        return trace;
    };
    const std::vector<float> first = run();
    const std::vector<float> second = run();
    EXPECT_EQ(first, second);  // bit for bit
}

TEST_F(UnitMovementTest, ALongStickWalksAtMoveSpeed) {
    Unit& unit = Start({0, kStandY, 0});
    // The stick's length is 5, so it counts as (0.6, 0.8): 4.5 and 6 m/s, which together make 7.5.
    Move(Stick(3, 4), 30);
    EXPECT_NEAR(Horizontal(unit.velocity), 7.5f, 1e-4f);
    EXPECT_NEAR(unit.velocity.x / unit.velocity.z, 0.75f, 1e-4f);
    // Ground acceleration: 60 m/s^2 reaches 7.5 m/s in 0.125 s, not in one step.
    Unit& fresh = Start({0, kStandY, 0});
    // Idle steps first, so that the unit has ground contact and the ground's acceleration applies.
    Move({}, 2);
    Move(Stick(1, 0), 1);
    EXPECT_NEAR(fresh.velocity.x, 1.0f, 1e-4f);
}

TEST_F(UnitMovementTest, DashGoesAlongTheFacingWithoutAStickAndSuspendsGravity) {
    // A stick of 0.1 is too small to steer the dash; if it counted, the dash would go along +z.
    for (const float stick : {0.0f, 0.1f}) {
        Unit& unit = Start({0, 5, 0});
        InputCommand input = Stick(0, stick, kPi / 2);  // facing +x
        input.dash = true;
        Move({}, 20);  // falling
        ASSERT_LT(unit.velocity.y, 0.0f);
        Move(input, 1);
        EXPECT_NEAR(unit.dashDirection.x, 1.0f, 1e-6f) << stick;
        EXPECT_NEAR(unit.velocity.x, 18.0f, 1e-4f);
        EXPECT_EQ(unit.velocity.y, 0.0f);  // downward speed is cut while dashing
        const float height = unit.position.y;
        Move(Stick(0, 0, kPi / 2), 5);
        EXPECT_NEAR(unit.position.y, height, 1e-4f);
        EXPECT_EQ(unit.dashCooldown, 1.8f);  // counted down by the match step, not by the move
        match.ClearPhysics();
    }
}

TEST_F(UnitMovementTest, OneAirJumpUntilLanding) {
    Unit& unit = Start({0, kStandY, 0});
    Move({}, 2);
    InputCommand jump{};
    jump.jump = true;
    Move(jump, 1);
    EXPECT_NEAR(unit.velocity.y, 8.0f - 22.0f * kDt, 1e-4f);  // a ground jump falls in its first step
    Move({}, 10);
    Move(jump, 1);
    EXPECT_TRUE(unit.airJumpUsed);
    // The air jump replaces the vertical speed: the unit was still rising at about 4 m/s, and
    // adding 7.5 would give over 11.
    EXPECT_NEAR(unit.velocity.y, 7.5f - 22.0f * kDt, 1e-4f);
    Move({}, 5);
    const float before = unit.velocity.y;
    Move(jump, 1);
    EXPECT_NEAR(unit.velocity.y, before - 22.0f * kDt, 1e-4f);  // no second air jump
    Move({}, 90);
    ASSERT_TRUE(unit.onGround);
    Move({}, 1);
    EXPECT_FALSE(unit.airJumpUsed);
}

TEST_F(UnitMovementTest, AStunnedUnitKeepsItsFacingAndItsSpeedDecays) {
    Unit& unit = Start({0, kStandY, 0});
    Move({}, 2);
    unit.yaw = 1.0f;
    // Longer than the 30 steps below, so the unit is stunned throughout and 0.05 s remains.
    unit.stunTimer = 0.55f;
    unit.velocity = {6, 0, 0};
    (*physics.GetCharacters())[unit.character].character->SetLinearVelocity(unit.velocity);
    InputCommand input = Stick(0, 1, 2.0f);
    input.jump = true;
    input.dash = true;
    Move(input, 30);  // half a second
    EXPECT_EQ(unit.yaw, 1.0f);
    EXPECT_EQ(unit.dashTimer, 0.0f);
    EXPECT_EQ(unit.velocity.y, 0.0f);
    // 6 * e^-0.75 is about 2.83 m/s: the speed fades at a rate of 1.5 per second, with no push
    // from the stick.
    EXPECT_NEAR(unit.velocity.x, 6.0f * std::exp(-1.5f * 0.5f), 1e-3f);
    EXPECT_NEAR(unit.velocity.z, 0.0f, 1e-6f);
    EXPECT_NEAR(unit.stunTimer, 0.05f, 1e-4f);
}

}  // namespace
}  // namespace orlith
