// The engine's `stat.physics` reply: the physics world's own counts in the
// built-in reply's shape, and the refusal without a running world.
#include "engine/app/commands/physics_stats_command.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "engine/physics/physics_world.h"
#include "tests/common/log_capture.h"

namespace kavo::app {
namespace {

// Takes one physics world from before Init through stepping to after Shutdown and compares the
// one-line reply along the way. A null pointer, a world not yet initialised and one already shut
// down must give the same refusal, so the order of the calls is part of the test.
const glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

TEST(PhysicsStatsCommandTest, ReportsTheWorldsCountsOrThatThereIsNone) {
    test::LogCapture log;
    EXPECT_EQ(FormatPhysicsStats(nullptr), "Physics not initialized");
    physics::PhysicsWorld world;
    EXPECT_EQ(FormatPhysicsStats(&world), "Physics not initialized");

    ASSERT_TRUE(world.Init(physics::PhysicsSettings{}));
    EXPECT_EQ(FormatPhysicsStats(&world), "Physics stats: active bodies=0, contacts=0, step=0.0ms");
    physics::BodyDesc floor;
    floor.motionType = 0;
    floor.layer = 5;
    floor.shape = physics::ShapeDesc::Box(20.0f, 0.5f, 20.0f);
    physics::BodyDesc crate;
    crate.shape = physics::ShapeDesc::Box(0.5f, 0.5f, 0.5f);
    ASSERT_NE(world.AddBody(floor, {0.0f, -0.5f, 0.0f}, kIdentity), physics::kInvalidBodyId);
    // Crates 3 units apart cannot touch each other, so each has one contact, with the floor: 3 in
    // all. The floor, with motion type 0, is not among the 3 active bodies.
    for (const float x : {0.0f, 3.0f, 6.0f}) {
        ASSERT_NE(world.AddBody(crate, {x, 0.5f, 0.0f}, kIdentity), physics::kInvalidBodyId);
    }
    for (int i = 0; i < 20; ++i) {
        world.Step(1.0f / 60.0f);
    }
    // No step runs between this read and the reply below, so both see the same measured time.
    const physics::PhysicsStats stats = world.GetStats();
    EXPECT_GT(stats.lastStepMs, 0.0);
    EXPECT_EQ(FormatPhysicsStats(&world),
              fmt::format("Physics stats: active bodies=3, contacts=3, step={:.1f}ms", stats.lastStepMs));

    world.Shutdown();
    EXPECT_EQ(FormatPhysicsStats(&world), "Physics not initialized");
}

}  // namespace
}  // namespace kavo::app
