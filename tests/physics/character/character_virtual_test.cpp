/*
 * Walks a capsule character over static boxes and checks where it ends up and whether it counts as
 * grounded. The fixture puts one character in slot 0 of the world's table; a test builds its
 * boxes, places the character and then calls Walk, which sets the velocity and updates that slot
 * once a step. Resting heights and wall distances follow from the capsule's size plus a padding of
 * 0.02.
 */
#include "engine/physics/character/character_virtual.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/physics/physics_world.h"

namespace kavo::physics {
namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr float kGravity = -22.0f;
const glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

// A unit-sized capsule (radius 0.4, cylinder half height 0.5) walking on
// static boxes the way the game's units do.
class CharacterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Init(PhysicsSettings{}));
        CharacterVirtualSettings settings;
        settings.shape = core::ShapeDesc::Capsule(0.4f, 0.5f);
        // In radians: 50 degrees.
        settings.maxSlopeAngle = 0.87266463f;
        settings.mass = 80.0f;
        // The plane y + 0.5 = 0 cuts the capsule at y = -0.5, just where its cylinder ends and the
        // lower cap begins, so contacts higher up, such as with walls, do not carry the character.
        settings.supportingVolume = Plane{{0.0f, 1.0f, 0.0f}, 0.5f};  // the bottom cap only
        // The table is empty after Init, so this entry lands in slot 0, the index that Character()
        // and Walk use.
        world.GetCharacters()->push_back(
            {std::make_shared<CharacterVirtual>(settings, glm::vec3(0, 50, 0), kIdentity, 0, world.GetPhysicsSystem()),
             1, true});
    }
    CharacterVirtual& Character() { return *(*world.GetCharacters())[0].character; }
    // Takes full edge lengths and halves them, since ShapeDesc::Box wants half extents.
    void Box(const glm::vec3& center, const glm::vec3& size) {
        BodyDesc desc;
        desc.motionType = 0;
        desc.layer = 5;
        desc.shape = core::ShapeDesc::Box(size.x / 2, size.y / 2, size.z / 2);
        ASSERT_NE(world.AddBody(desc, center, kIdentity), kInvalidBodyId);
    }
    // Walks with a horizontal velocity for a number of steps under gravity;
    // a grounded character keeps no downward speed.
    void Walk(const glm::vec3& horizontal, int steps) {
        for (int i = 0; i < steps; ++i) {
            glm::vec3 v = Character().GetLinearVelocity();
            v.x = horizontal.x;
            v.z = horizontal.z;
            // Upward speed is left alone even on the ground. Otherwise gravity adds -22/60, about
            // -0.37 m/s, in each step.
            if (Character().IsSupported() && v.y <= 0.0f) {
                v.y = 0.0f;
            } else {
                v.y += kGravity * kStep;
            }
            Character().SetLinearVelocity(v);
            world.UpdateCharacter(0, kStep, {0.0f, kGravity, 0.0f});
        }
    }
    void Place(const glm::vec3& position) {
        Character().SetPosition(position);
        Character().SetLinearVelocity(glm::vec3(0.0f));
    }

    PhysicsWorld world;
};

TEST_F(CharacterTest, FallsAndLandsOnTheGround) {
    Box({0, -0.5f, 0}, {20, 1, 20});
    Place({0, 3, 0});
    // Five steps drop the capsule only about 22/3600 x (1+2+3+4+5) = 0.09 m, so it is still in the
    // air. The 2.08 m down to its resting height take about 26 steps, well within the 60 that
    // follow.
    Walk({0, 0, 0}, 5);
    EXPECT_EQ(Character().GetGroundState(), EGroundState::InAir);
    Walk({0, 0, 0}, 60);
    EXPECT_EQ(Character().GetGroundState(), EGroundState::OnGround);
    // Capsule centre 0.9 above the floor, plus the padding it keeps.
    EXPECT_NEAR(Character().GetPosition().y, 0.92f, 0.002f);
    EXPECT_EQ(Character().GetGroundNormal(), glm::vec3(0, 1, 0));
    Walk({0, 0, 0}, 30);
    EXPECT_NEAR(Character().GetPosition().y, 0.92f, 0.002f);  // stays put
}

TEST_F(CharacterTest, SlidesAlongAWall) {
    Box({0, -0.5f, 0}, {20, 1, 20});
    Box({0, 1.5f, 3}, {20, 3, 1});  // a wall whose face is at z = 2.5
    Place({0, 0.92f, 0});
    Walk({3, 0, 3}, 60);  // diagonally into the wall for one second
    const glm::vec3 p = Character().GetPosition();
    // Unhindered, z would reach 3. The wall stops the centre at 2.5 - 0.42 = 2.08, which is the
    // radius of 0.4 plus the padding, while x still covers its 3 m.
    EXPECT_NEAR(p.z, 2.5f - 0.42f, 0.01f);  // against the face
    EXPECT_GT(p.x, 2.9f);                   // and along it at full speed
    EXPECT_NEAR(p.y, 0.92f, 0.002f);
    EXPECT_EQ(Character().GetGroundState(), EGroundState::OnGround);
}

TEST_F(CharacterTest, ClimbsAStepOfThirtyCentimetresButNotOfFifty) {
    for (const float height : {0.3f, 0.5f}) {
        PhysicsWorld& w = world;
        // Each height needs a fresh world: Shutdown empties the character table, so SetUp puts the
        // new character in slot 0 again and the earlier box is gone.
        w.Shutdown();
        SetUp();
        Box({0, -0.5f, 0}, {20, 1, 20});
        Box({0, height / 2, 4}, {20, height, 4});  // its face at z = 2
        Place({0, 0.92f, 0});
        Walk({0, 0, 4}, 90);
        const glm::vec3 p = Character().GetPosition();
        if (height < 0.4f) {
            EXPECT_GT(p.z, 3.0f) << height;
            EXPECT_NEAR(p.y, 0.92f + height, 0.01f) << height;
        } else {
            // The higher box acts as a wall: the centre stops at 2 - 0.42 = 1.58.
            EXPECT_NEAR(p.z, 2.0f - 0.42f, 0.01f) << height;
            EXPECT_NEAR(p.y, 0.92f, 0.01f) << height;
        }
        EXPECT_EQ(Character().GetGroundState(), EGroundState::OnGround) << height;
    }
}

TEST_F(CharacterTest, WalksOffAnEdgeAndFalls) {
    Box({0, -0.5f, 0}, {4, 1, 4});  // edges at x = +-2
    Place({0, 0.92f, 0});
    Walk({4, 0, 0}, 60);  // 4 m: past the edge and falling
    EXPECT_FALSE(Character().IsSupported());
    EXPECT_LT(Character().GetPosition().y, 0.0f);
    EXPECT_GT(Character().GetPosition().x, 2.0f);
}

TEST_F(CharacterTest, PressingIntoAWallInTheAirIsNoGround) {
    Box({0, 10, 3}, {20, 20, 1});  // a tall wall, no floor
    // Starts 0.01 short of touching, as contact is at 0.42 from the face.
    Place({0, 5, 2.5f - 0.43f});
    Walk({0, 0, 4}, 20);
    EXPECT_FALSE(Character().IsSupported());
    // Twenty steps of free fall cover about 22/3600 x 210 = 1.28 m, from 5 down to about 3.7. A
    // wall contact taken for support would make Walk zero the downward speed and hold the
    // character up.
    EXPECT_LT(Character().GetPosition().y, 4.0f);  // it keeps falling
}

TEST_F(CharacterTest, StickingToTheFloorFollowsASmallDrop) {
    Box({0, -0.5f, 0}, {4, 1, 20});   // top at 0 for x < 2
    Box({6, -0.8f, 0}, {8, 1, 20});   // top at -0.3 beyond
    Place({0, 0.92f, 0});
    Walk({3, 0, 0}, 60);
    EXPECT_GT(Character().GetPosition().x, 2.9f);
    // The lower floor is 0.3 down, so the resting height is 0.92 - 0.3 = 0.62.
    EXPECT_NEAR(Character().GetPosition().y, 0.62f, 0.01f);
    EXPECT_EQ(Character().GetGroundState(), EGroundState::OnGround);
}

TEST_F(CharacterTest, SameInputsGiveTheSamePositionsBitForBit) {
    // Rebuilds the world and the scene for each run, so nothing carries over. The path turns a
    // little each step and crosses a low step and a wall, so that landing, climbing and sliding
    // can all influence the trace.
    const auto run = [this] {
        world.Shutdown();
        SetUp();
        Box({0, -0.5f, 0}, {6, 1, 6});
        Box({1.5f, 0.15f, 1.5f}, {2, 0.3f, 2});
        Box({-2, 1, 0}, {1, 2, 3});
        Place({0, 2, 0});
        std::vector<float> trace;
        for (int i = 0; i < 240; ++i) {
            const float a = 0.05f * static_cast<float>(i);
            Walk({5.0f * std::sin(a), 0, 5.0f * std::cos(a * 1.3f)}, 1);
            const glm::vec3 p = Character().GetPosition();
            trace.insert(trace.end(), {p.x, p.y, p.z});
        }
        return trace;
    };
    const std::vector<float> first = run();
    const std::vector<float> second = run();
    EXPECT_EQ(first, second);  // bit for bit
}

TEST_F(CharacterTest, UpdatesOfAFreeOrMissingSlotDoNothing) {
    Place({1, 2, 3});
    (*world.GetCharacters())[0].inUse = false;
    world.UpdateCharacter(0, kStep, {0, kGravity, 0});
    world.UpdateCharacter(7, kStep, {0, kGravity, 0});
    // The largest index would wrap to 0 if a bounds check added one to it, and so wrongly reach
    // the first slot.
    world.UpdateCharacter(0xFFFFFFFFu, kStep, {0, kGravity, 0});
    EXPECT_EQ(Character().GetPosition(), glm::vec3(1, 2, 3));
    // A weak pointer keeps nothing alive, so it expires only if the world held the last owning
    // reference.
    const std::weak_ptr<CharacterVirtual> watch = (*world.GetCharacters())[0].character;
    world.Shutdown();
    EXPECT_TRUE(watch.expired());  // shutdown releases the table's characters
}

}  // namespace
}  // namespace kavo::physics
