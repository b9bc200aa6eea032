// The door swing, the pickup bob and spin, and the interactable timers.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/gameplay/door_system.h"
#include "engine/gameplay/interaction_system.h"
#include "engine/gameplay/pickup_visual_system.h"
#include "tests/common/placed_entity.h"

namespace kavo::gameplay {
namespace {

// Steps the door, pickup and interaction systems by hand and compares the components they write
// with angles, directions and timers worked out beforehand. Doors and pickups get a Transform
// beside their own component, while interactables are tested without one. Progress lives in the
// components between ticks, except for the bob, whose clock is read from a free function outside
// the World. The bob is therefore checked for its direction against that clock and not for a fixed
// height.
constexpr double kStep = 1.0 / 60.0;

EntityID AddDoor(core::World& world, const core::Door& door) {
    const EntityID id = world.CreateEntity();
    world.AddComponent(id, Transform{});
    world.AddComponent(id, door);
    return id;
}

TEST(DoorSystemTest, SwingsAtItsSpeedStopsInsideTheDeadBandAndSwingsBack) {
    core::World world;
    const auto system = MakeDoorSystem();
    EXPECT_EQ(system.name, "DoorSystem");
    EXPECT_EQ(system.phase, 1);
    EXPECT_EQ(system.order, 66);
    core::Door door;
    door.openAngle = 90.0f;
    // 45 degrees per second is 0.75 a step, so 90 degrees take 120 steps.
    door.openSpeed = 45.0f;
    door.isOpen = true;
    const EntityID id = AddDoor(world, door);

    system.tick(world, kStep);
    EXPECT_NEAR(world.GetComponent<core::Door>(id)->currentAngle, 0.75f, 1e-5f);
    int steps = 1;
    float previous = 0.0f;
    // Ends at the first tick that leaves the angle exactly as it was, which is how a resting door
    // shows itself. The start value of 0 differs from the 0.75 already reached, so the loop is
    // entered.
    while (world.GetComponent<core::Door>(id)->currentAngle != previous && steps < 1000) {
        previous = world.GetComponent<core::Door>(id)->currentAngle;
        system.tick(world, kStep);
        ++steps;
    }
    const float rest = world.GetComponent<core::Door>(id)->currentAngle;
    // The door may rest anywhere within 0.1 degree of its goal, so later checks start from rest
    // and not from 90.
    EXPECT_LE(std::fabs(90.0f - rest), 0.1f);
    EXPECT_EQ(steps, 121);  // 120 moving steps of 0.75 degree, then one that leaves it alone

    world.GetComponent<core::Door>(id)->isOpen = false;
    system.tick(world, kStep);
    EXPECT_NEAR(world.GetComponent<core::Door>(id)->currentAngle, rest - 0.75f, 1e-4f);
    // Closing needs about 120 steps too; the surplus ones check that the door stays near 0 and
    // does not swing past.
    for (int i = 0; i < 200; ++i) {
        system.tick(world, kStep);
    }
    EXPECT_LE(std::fabs(world.GetComponent<core::Door>(id)->currentAngle), 0.1f);
}

TEST(DoorSystemTest, WritesTheHingeRotationOnlyWhenItMoves) {
    struct Case {
        const char* what;
        float current;
        float openAngle;
        glm::vec3 axis;
        glm::quat expected;  // w first
    };
    // A valid rotation that no hinge row expects, so finding it afterwards proves the door wrote
    // nothing.
    const glm::quat marker(0.5f, 0.5f, 0.5f, 0.5f);
    // In the arriving rows 0.5 degree is left and a step covers 0.75, so the angle has to stop at
    // 90; at 90.25 the components would be off by more than the tolerance.
    const Case cases[] = {
        {"0.05 degree away: left alone", 89.95f, 90.0f, {0, 1, 0}, marker},
        {"arrives at 90 about y", 89.5f, 90.0f, {0, 1, 0}, glm::quat(0.70710665f, 0.0f, 0.70710665f, 0.0f)},
        {"arrives at 90 about x", 89.5f, 90.0f, {1, 0, 0}, glm::quat(0.70710665f, 0.70710665f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core::World world;
        core::Door door;
        door.openAngle = c.openAngle;
        door.openSpeed = 45.0f;
        door.currentAngle = c.current;
        door.isOpen = true;
        door.hingeAxis = c.axis;
        const EntityID id = AddDoor(world, door);
        // Set after AddDoor, which adds a default Transform. The moving rows expect the bare hinge
        // rotation, so the door replaces what was there and does not multiply onto it.
        world.GetComponent<Transform>(id)->rotation = marker;
        MakeDoorSystem().tick(world, kStep);
        const glm::quat r = world.GetComponent<Transform>(id)->rotation;
        EXPECT_NEAR(r.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(r.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(r.z, c.expected.z, 1e-5f);
        EXPECT_NEAR(r.w, c.expected.w, 1e-5f);
    }
}

TEST(PickupVisualSystemTest, BobsWithTheSharedClockSpinsAndLeavesCollectedOnesAlone) {
    core::World world;
    const auto system = MakePickupVisualSystem();
    EXPECT_EQ(system.order, 67);
    const EntityID live = world.CreateEntity();
    world.AddComponent(live, Transform{});
    world.AddComponent(live, core::Pickup{});
    core::Pickup collectedPickup;
    collectedPickup.collected = true;
    const EntityID collected = kavo::test::AddEntityAt(world, {1.0f, 2.0f, 3.0f});
    world.AddComponent(collected, collectedPickup);

    // Three seconds cover rising and falling halves of the bob (period pi).
    for (int i = 0; i < 180; ++i) {
        const float before = world.GetComponent<Transform>(live)->position.y;
        system.tick(world, kStep);
        // Read after the tick, because the height change is judged at the time the clock has then
        // reached.
        const float now = GetPickupElapsedTime();
        const float moved = world.GetComponent<Transform>(live)->position.y - before;
        const float rate = std::sin(now * 2.0f);
        // Close to a turning point the movement is so small that rounding could decide its sign,
        // so those steps are skipped.
        if (std::fabs(rate) > 1e-3f) {
            EXPECT_EQ(moved > 0.0f, rate > 0.0f) << "at " << now;
        }
    }
    // 90 degrees per second about y for 3 s: 270 degrees, half angle 135.
    const glm::quat r = world.GetComponent<Transform>(live)->rotation;
    // Absolute values are compared because q and -q are the same rotation, and the cosine of 135
    // degrees is negative.
    EXPECT_NEAR(std::fabs(r.y), std::sin(glm::radians(135.0f)), 1e-3f);
    EXPECT_NEAR(std::fabs(r.w), std::fabs(std::cos(glm::radians(135.0f))), 1e-3f);
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.z, 0.0f, 1e-6f);

    const Transform* kept = world.GetComponent<Transform>(collected);
    EXPECT_EQ(kept->position, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(kept->rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

TEST(PickupVisualSystemTest, SpinComesBeforeTheExistingRotation) {
    core::World world;
    core::Pickup pickup;
    pickup.bobHeight = 0.0f;
    pickup.spinSpeed = 90.0f * 60.0f;  // 90 degrees in one step
    Transform tilted;
    tilted.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    const EntityID id = world.CreateEntity();
    world.AddComponent(id, tilted);
    world.AddComponent(id, pickup);
    MakePickupVisualSystem().tick(world, kStep);
    // Multiplying the spin on the left turns the pickup about the world's y axis. The reverse
    // order would spin it about its own tilted axis, and the dot product below would be 0.5.
    const glm::quat expected = glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f)) * tilted.rotation;
    const glm::quat r = world.GetComponent<Transform>(id)->rotation;
    EXPECT_NEAR(glm::dot(r, expected), 1.0f, 1e-5f);
}

TEST(InteractionSystemTest, CountsTheCooldownDownToExactlyZeroAndClearsTheTrigger) {
    struct Case {
        float remaining;
        float expected;
    };
    // A step is about 0.0167 s, so 0.01 would go negative without the stop at 0. The -1 row shows
    // that a value already below zero is left alone.
    const Case cases[] = {{0.01f, 0.0f}, {1.0f, 1.0f - static_cast<float>(kStep)}, {0.0f, 0.0f}, {-1.0f, -1.0f}};
    core::World world;
    std::vector<EntityID> ids;
    for (const Case& c : cases) {
        core::Interactable interactable;
        interactable.cooldownRemaining = c.remaining;
        // Set in every row, so clearing it must not depend on the state of the cooldown.
        interactable.triggered = true;
        ids.push_back(world.CreateEntity());
        world.AddComponent(ids.back(), interactable);
    }
    const auto system = MakeInteractionSystem();
    EXPECT_EQ(system.order, 65);
    system.tick(world, kStep);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto* interactable = world.GetComponent<core::Interactable>(ids[i]);
        // Exact equality holds only if the system turns the step into a float before subtracting,
        // as the expected value does.
        EXPECT_EQ(interactable->cooldownRemaining, cases[i].expected) << i;
        EXPECT_FALSE(interactable->triggered);
    }
}

}  // namespace
}  // namespace kavo::gameplay
