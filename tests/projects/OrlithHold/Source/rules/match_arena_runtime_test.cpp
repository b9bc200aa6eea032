// The match's colliders and characters in the physics world.
#include <gtest/gtest.h>

#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/physics_world.h"
#include "projects/OrlithHold/Source/rules/match.h"
#include "tests/common/log_capture.h"

namespace orlith {
namespace {

ArenaDef TwoPlatformsThreeBlocks() {
    ArenaDef arena;
    // Two platforms and three cover boxes make five colliders. The match stores the address of the
    // returned arena, so a test must keep it in a variable that lives as long as the match uses
    // it.
    arena.platforms = {{"A", {0, -0.5f, 0}, {10, 1, 10}}, {"B", {20, -0.5f, 0}, {6, 1, 6}}};
    arena.cover = {{"c1", {1, 0.5f, 1}, {1, 1, 1}}, {"c2", {2, 0.75f, 2}, {1, 1.5f, 1}}, {"c3", {21, 1, 0}, {2, 2, 2}}};
    arena.orliths = {{"O", {0, 0, 0}, 3.5f}, {"P", {20, 0, 0}, 3.0f}};
    return arena;
}

TEST(MatchArenaRuntimeTest, EveryBoxBecomesAStaticColliderOnTheNonMovingLayerInArenaOrder) {
    kavo::physics::PhysicsWorld physics;
    ASSERT_TRUE(physics.Init({}));
    const ArenaDef arena = TwoPlatformsThreeBlocks();
    Match match;
    ASSERT_TRUE(match.Init(arena, &physics, MatchTuning{}));
    ASSERT_EQ(match.colliders.size(), 5u);
    // Platforms come first, then cover, each in the order of the arena's lists; index 2 is
    // therefore c1.
    const glm::vec3 centers[] = {{0, -0.5f, 0}, {20, -0.5f, 0}, {1, 0.5f, 1}, {2, 0.75f, 2}, {21, 1, 0}};
    kavo::physics::BodyInterface& bodies = *physics.GetBodyInterface();
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(bodies.GetPosition(match.colliders[i]), centers[i]) << i;
        EXPECT_EQ(bodies.GetMotionType(match.colliders[i]), kavo::physics::EMotionType::Static);
        EXPECT_EQ(bodies.GetObjectLayer(match.colliders[i]), 5);
    }
    ASSERT_EQ(match.orliths.size(), 2u);
    // 255 means no owner.
    EXPECT_EQ(match.orliths[1].owner, 255);
    EXPECT_EQ(match.arena, &arena);

    match.ClearPhysics();
    // The match's boxes were the only bodies in this world, so zero shows that none was left
    // behind.
    EXPECT_EQ(physics.GetPhysicsSystem()->GetNumBodies(), 0u);
    EXPECT_TRUE(match.colliders.empty());
    EXPECT_EQ(match.physics, nullptr);
    EXPECT_EQ(match.arena, &arena);  // the arena stays
}

TEST(MatchArenaRuntimeTest, CharactersTakeTheLowestFreeSlotAndAreLogged) {
    kavo::test::LogCapture log;
    kavo::physics::PhysicsWorld physics;
    ASSERT_TRUE(physics.Init({}));
    const ArenaDef arena = TwoPlatformsThreeBlocks();
    Match match;
    ASSERT_TRUE(match.Init(arena, &physics, MatchTuning{}));
    EXPECT_EQ(match.AddUnit("Blaze", 0), 0);
    EXPECT_EQ(match.AddUnit("Brook", 1), 1);
    EXPECT_TRUE(log.Has("Character 0 created (r=0.40, halfHeight=0.50)"));
    EXPECT_TRUE(log.Has("Character 1 created (r=0.40, halfHeight=0.50)"));
    EXPECT_EQ(match.units[1].name, "Brook");
    EXPECT_EQ(match.units[1].team, 1);
    EXPECT_TRUE(match.units[1].isBot);
    EXPECT_EQ(match.units[1].character, 1u);
    // A reference to the live vector itself, not to an element, so it stays valid when push_back
    // below reallocates the storage.
    const auto& table = *physics.GetCharacters();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].objectLayer, 1);
    // A new character is parked at (0, 50, 0), high above the arena, until its unit is placed.
    EXPECT_EQ(table[0].character->GetPosition(), glm::vec3(0, 50, 0));

    // Another user holds slot 2; clearing frees 0 and 1, which are reused first.
    physics.GetCharacters()->push_back({nullptr, 3, true});
    match.ClearPhysics();
    // Slots are marked free and not erased, which would shift the indices that other users hold.
    EXPECT_FALSE(table[0].inUse);
    EXPECT_FALSE(table[1].inUse);
    // ClearPhysics dropped the pointer to the world, so Init has to hand it over again. It also
    // empties the unit list, and numbering restarts at 0.
    ASSERT_TRUE(match.Init(arena, &physics, MatchTuning{}));
    EXPECT_EQ(match.units.size(), 0u);
    for (const char* name : {"Ash", "Cinder", "Flint"}) {
        (void)match.AddUnit(name, 0);
    }
    EXPECT_EQ(match.units[0].character, 0u);
    EXPECT_EQ(match.units[1].character, 1u);
    // Slots 0 and 1 are taken again, 2 belongs to the other user, so the third unit gets a new
    // slot at the end.
    EXPECT_EQ(match.units[2].character, 3u);
}

TEST(MatchArenaRuntimeTest, WithoutRunningPhysicsThereAreNoCollidersOrCharacters) {
    kavo::test::LogCapture log;
    kavo::physics::PhysicsWorld physics;  // never initialised
    const ArenaDef arena = TwoPlatformsThreeBlocks();
    Match match;
    // Init reports the failure but leaves a usable match: units can still be added, with
    // 0xFFFFFFFF marking that they have no character.
    EXPECT_FALSE(match.Init(arena, &physics, MatchTuning{}));
    EXPECT_EQ(match.AddUnit("Wren", 1), 0);
    EXPECT_EQ(match.units[0].character, 0xFFFFFFFFu);
    EXPECT_FALSE(log.Contains("Character"));

    // Moving a unit without a character reads back zero.
    match.units[0].position = {3, 4, 5};
    match.units[0].velocity = {1, 1, 1};
    match.MoveUnit(match.units[0], InputCommand{1, 0, 0, true, false, false, 0}, 1.0f / 60.0f);
    // The position comes back as zero and not as (3, 4, 5), so a caller without physics must not
    // expect MoveUnit to keep a position set by hand.
    EXPECT_EQ(match.units[0].position, glm::vec3(0.0f));
    EXPECT_EQ(match.units[0].velocity, glm::vec3(0.0f));
    EXPECT_FALSE(match.units[0].onGround);
}

}  // namespace
}  // namespace orlith
