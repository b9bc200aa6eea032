// "FractureUpdate": debris ages with the fixed step and goes once its
// lifetime is reached.
#include "engine/physics/fracture/fracture_system.h"

#include <gtest/gtest.h>

#include "engine/core/components/physics_components.h"
#include "engine/core/ecs/world.h"
#include "engine/physics/fracture/fracture_manager.h"
#include "tests/common/log_capture.h"

namespace kavo::physics {
namespace {

// Covers a lifetime reached from age 0, one reached from a head start, and the two lifetimes, zero
// and negative, that never expire.
TEST(FractureSystemTest, DebrisExpiresInTheStepItsAgeReachesTheLifetime) {
    test::LogCapture log;
    core::World world;
    FractureManager fracture;
    // Deliberately lower than the two pieces that will expire, so the second removal would take an
    // unguarded unsigned count below 0.
    fracture.SetActiveCount(1);
    fracture_system::Register(world, fracture);
    EXPECT_TRUE(log.Has("Fracture system registered"));
    ASSERT_EQ(world.GetSystems().size(), 1u);
    EXPECT_EQ(world.GetSystems()[0].name, "FractureUpdate");
    EXPECT_EQ(world.GetSystems()[0].phase, 2);
    EXPECT_EQ(world.GetSystems()[0].order, 80);

    const EntityID timed = world.CreateEntity();
    // The lifetime comes first, then the age: 2 s from age 0 takes four steps of 0.5 s.
    world.AddComponent(timed, core::FractureDebris{2.0f, 0.0f});
    const EntityID timedToo = world.CreateEntity();
    world.AddComponent(timedToo, core::FractureDebris{1.0f, 0.5f});
    const EntityID forever = world.CreateEntity();
    world.AddComponent(forever, core::FractureDebris{0.0f, 0.0f});
    const EntityID negative = world.CreateEntity();
    world.AddComponent(negative, core::FractureDebris{-1.0f, 0.0f});

    for (int step = 1; step <= 3; ++step) {
        world.RunSystems(0.5);
        EXPECT_TRUE(world.IsAlive(timed)) << step;
    }
    EXPECT_FALSE(world.IsAlive(timedToo));  // 0.5 + 0.5 reached 1 in the first step
    // Three steps of 0.5 s; the fourth reaches 2 and removes it.
    EXPECT_FLOAT_EQ(world.GetComponent<core::FractureDebris>(timed)->age, 1.5f);
    world.RunSystems(0.5);
    EXPECT_FALSE(world.IsAlive(timed));
    EXPECT_EQ(fracture.GetActiveCount(), 0u);  // two destroyed, never below 0

    for (int step = 0; step < 100; ++step) {
        world.RunSystems(1.0);
    }
    EXPECT_TRUE(world.IsAlive(forever));
    EXPECT_TRUE(world.IsAlive(negative));
    // Age keeps growing without a usable lifetime: 4 steps of 0.5 s and 100 of 1 s make 102.
    EXPECT_FLOAT_EQ(world.GetComponent<core::FractureDebris>(forever)->age, 102.0f);
}

}  // namespace
}  // namespace kavo::physics
