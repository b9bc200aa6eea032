/*
 * Drops a ball onto a static floor and checks the contact events that come out. A contact is
 * queued on the event bus during the physics update and reaches the fixture's vector only at
 * Dispatch, so a test steps, dispatches and then reads. Entities are taken from the bodies' user
 * data, which therefore has to be set before stepping.
 */
#include "engine/physics/bodies/physics_contact_listener.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/event_bus.h"
#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/bodies/physics_contact_event.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/physics_world.h"

namespace kavo::physics {
namespace {

const glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

class ContactEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Init(PhysicsSettings{}));
        // The handler captures `this` and is registered on a bus that is shared through Get(), so
        // it must not stay there after the fixture is gone. TearDown clears the bus for that
        // reason.
        subscription = core::EventBus::Get().Subscribe<PhysicsContactEvent>(
            [this](const PhysicsContactEvent& event) { events.push_back(event); });
    }
    void TearDown() override { core::EventBus::Get().Clear(); }
    /// The static 10 x 1 x 10 slab every contact here lands on, its top at y = 0.
    BodyID AddFloor() {
        BodyDesc floor;
        floor.motionType = 0;
        floor.shape = ShapeDesc::Box(5.0f, 0.5f, 5.0f);
        return world.AddBody(floor, {0, -0.5f, 0}, kIdentity);
    }
    void Step(int steps) {
        for (int i = 0; i < steps; ++i) {
            world.GetPhysicsSystem()->Update(1.0f / 60.0f, 1);
        }
    }

    PhysicsWorld world;
    std::uint64_t subscription = 0;
    std::vector<PhysicsContactEvent> events;
};

TEST_F(ContactEventTest, ANewContactIsQueuedOnceWithNullEntities) {
    AddFloor();
    BodyDesc ball;
    // Without bounce the ball stays down after landing. A rebound could end the contact and begin
    // another, and the test expects exactly one event.
    ball.restitution = 0.0f;
    (void)world.AddBody(ball, {0, 0.6f, 0}, kIdentity);

    Step(30);
    // Queued during the update, delivered only at the dispatch.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(core::EventBus::Get().GetPendingCount(), 1u);
    core::EventBus::Get().Dispatch();
    ASSERT_EQ(events.size(), 1u);
    // Neither body was given user data, so both entities are null.
    EXPECT_TRUE(events[0].entityA.IsNull());
    EXPECT_TRUE(events[0].entityB.IsNull());
    // The ball falls along the y axis onto the floor's top at y = 0, which puts the contact at the
    // origin.
    EXPECT_EQ(events[0].point, glm::vec3(0.0f));
    EXPECT_EQ(events[0].normal, glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(events[0].impulse, 0.0f);
    EXPECT_TRUE(events[0].began);

    // Resting on the floor persists the contact: nothing more is published.
    Step(60);
    core::EventBus::Get().Dispatch();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ContactEventTest, ASensorReportsItsContactButPassesThrough) {
    AddFloor();
    BodyDesc ghost;
    ghost.isTrigger = true;
    const BodyID ball = world.AddBody(ghost, {0, 0.6f, 0}, kIdentity);
    ASSERT_TRUE(world.GetBodyInterface()->IsSensor(ball));

    Step(60);  // one second: a solid ball would rest at y = 0.5
    core::EventBus::Get().Dispatch();
    EXPECT_LT(world.GetBodyInterface()->GetPosition(ball).y, -1.0f);
    // Checks for at least one event and not for an exact number, as the sensor sinks through the
    // slab and does not come to rest.
    ASSERT_GE(events.size(), 1u);
    EXPECT_TRUE(events[0].began);
}

TEST_F(ContactEventTest, EntitiesComeFromTheBodiesUserDataDynamicFirst) {
    const BodyID still = AddFloor();
    BodyDesc dead;
    dead.restitution = 0.0f;
    const BodyID ball = world.AddBody(dead, {0, 0.6f, 0}, kIdentity);
    world.GetBodyInterface()->SetUserData(still, EntityID{3, 1}.ToU64());
    world.GetBodyInterface()->SetUserData(ball, EntityID{7, 2}.ToU64());
    Step(30);
    core::EventBus::Get().Dispatch();
    ASSERT_EQ(events.size(), 1u);
    // The ball comes first although the floor was added first: the order follows the motion type,
    // not the order of creation.
    EXPECT_EQ(events[0].entityA, (EntityID{7, 2}));
    EXPECT_EQ(events[0].entityB, (EntityID{3, 1}));
}

}  // namespace
}  // namespace kavo::physics
