/*
 * Runs the two physics systems inside an ECS world and checks how entities and simulation bodies
 * stay in step. A tagged entity gets a body in the add system, and the step system that follows
 * moves the simulation and writes poses back. The fixture initialises physics, registers the
 * systems and offers helpers to spawn tagged entities and run fixed steps. Tests change components
 * between steps and then compare the entity's transform with the body behind its stored id. Bodies
 * appear, move or vanish only when the systems run, so each change needs a step before it can be
 * checked.
 */
#include "engine/physics/physics_ecs_systems.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/components/identity_components.h"
#include "engine/core/components/physics_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/files/vfs.h"
#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/physics_world.h"
#include "engine/scene/scene_file.h"
#include "tests/common/log_capture.h"
#include "tests/common/placed_entity.h"
#include "tests/common/temp_dir.h"

namespace kavo::physics {
namespace {

constexpr double kStep = 1.0 / 60.0;

// Members are destroyed in reverse order, so the world goes before the physics its systems were
// registered with, and the log capture goes last.
class PhysicsSystemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(physics.Init(PhysicsSettings{}));
        physics_system::Register(world, physics);
    }
    // The tag is what asks for a body; without it the add system would leave the entity alone. The
    // body itself is made in the next step.
    EntityID Spawn(const core::RigidBody& body, const glm::vec3& position) {
        const EntityID entity = kavo::test::AddEntityAt(world, position);
        world.AddComponent(entity, body);
        world.AddComponent(entity, core::PhysicsBodyTag{});
        return entity;
    }
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) {
            world.RunSystems(kStep);
        }
    }
    // Counts bodies in the simulation rather than entities, so leftovers of destroyed entities
    // would show.
    std::uint32_t Bodies() { return physics.GetPhysicsSystem()->GetNumBodies(); }

    test::LogCapture log;
    PhysicsWorld physics;
    core::World world;
};

// Order -10 runs before order 0, so a body made by the first system is already simulated by the
// second in the same step.
TEST_F(PhysicsSystemsTest, RegisterAddsBothSystemsInOrderAndLogs) {
    ASSERT_EQ(world.GetSystems().size(), 2u);
    EXPECT_EQ(world.GetSystems()[0].name, "PhysicsAddBodies");
    EXPECT_EQ(world.GetSystems()[0].phase, 1);
    EXPECT_EQ(world.GetSystems()[0].order, -10);
    EXPECT_EQ(world.GetSystems()[1].name, "PhysicsStep");
    EXPECT_EQ(world.GetSystems()[1].order, 0);
    EXPECT_TRUE(log.Has("Physics system registered with ECS world"));
}

TEST_F(PhysicsSystemsTest, SceneBodiesAreMadeFallFromTheFirstStepAndAreWrittenBack) {
    test::TempDir dir;
    // The scales differ from the shapes on purpose. The crate has scale 2 but half extents of 0.5,
    // so it must come to rest at y = 0.5; a body sized by the scale would rest at 1.0. The floor's
    // top is at -0.5 + 0.5 = 0.
    test::WriteTestFile(dir.Path() / "drop.kavoscene", R"({"version": 2, "entities": [
      {"Name": "Floor", "Transform": {"position": [0, -0.5, 0], "rotation": [1, 0, 0, 0], "scale": [7, 1, 7]},
       "RigidBody": {"motionType": 0, "layer": 5, "shape": {"type": 1, "half": [10, 0.5, 10]}}},
      {"Name": "Crate", "Transform": {"position": [0, 3, 0], "rotation": [1, 0, 0, 0], "scale": [2, 2, 2]},
       "RigidBody": {"motionType": 2, "layer": 0, "mass": 4, "shape": {"type": 1, "half": [0.5, 0.5, 0.5]}}}]})");
    ASSERT_TRUE(scene::LoadScene(world, dir / "drop.kavoscene", core::VfsPathSource::User));
    EntityID crate{};
    EntityID floor{};
    // Every name other than "Crate" is taken for the floor, which works because the scene holds
    // just these two entities.
    world.ForEach<core::Name, core::RigidBody>([&](EntityID id, core::Name& name, core::RigidBody&) {
        (std::string(name.name) == "Crate" ? crate : floor) = id;
    });
    // Loading the scene adds the tag by itself; the file does not mention it.
    ASSERT_TRUE(world.HasComponent<core::PhysicsBodyTag>(crate));

    Run(1);
    // Made and moved in the same step.
    EXPECT_FALSE(world.HasComponent<core::PhysicsBodyTag>(crate));
    EXPECT_TRUE(world.HasComponent<core::PhysicsBodyCreated>(crate));
    EXPECT_NE(world.GetComponent<core::RigidBody>(crate)->bodyId, -1);
    EXPECT_LT(world.GetComponent<Transform>(crate)->position.y, 3.0f);
    EXPECT_EQ(Bodies(), 2u);

    // Three seconds. The crate has 2.5 m to fall, which takes about 0.71 s, and the rest is time
    // to settle.
    Run(180);
    const Transform& landed = *world.GetComponent<Transform>(crate);
    EXPECT_NEAR(landed.position.y, 0.5f, 0.02f);
    EXPECT_EQ(landed.scale, glm::vec3(2.0f));  // scale is never touched
    EXPECT_EQ(world.GetComponent<Transform>(floor)->position, glm::vec3(0.0f, -0.5f, 0.0f));
}

TEST_F(PhysicsSystemsTest, KinematicBodiesFollowTheirEntitiesAndOnlyMotionTypeTwoIsWrittenBack) {
    core::RigidBody kinematic;
    kinematic.motionType = 1;
    const EntityID mover = Spawn(kinematic, {0, 5, 0});
    core::RigidBody oddDynamic;
    oddDynamic.motionType = 3;
    const EntityID odd = Spawn(oddDynamic, {4, 5, 0});
    Run(1);
    // Only the entity is moved; the next step has to carry the new position to the kinematic body.
    world.GetComponent<Transform>(mover)->position = {1, 6, 2};
    Run(1);
    const BodyID moverBody = static_cast<BodyID>(world.GetComponent<core::RigidBody>(mover)->bodyId);
    EXPECT_EQ(physics.GetBodyInterface()->GetPosition(moverBody), glm::vec3(1, 6, 2));

    // With the two steps before, 32 steps or 0.53 s of falling: about 1.4 m, which takes the body
    // from 5 to roughly 3.6.
    Run(30);
    // Motion type 3 makes a dynamic body that falls, but its entity stays put.
    const BodyID oddBody = static_cast<BodyID>(world.GetComponent<core::RigidBody>(odd)->bodyId);
    EXPECT_LT(physics.GetBodyInterface()->GetPosition(oddBody).y, 4.0f);
    EXPECT_EQ(world.GetComponent<Transform>(odd)->position, glm::vec3(4, 5, 0));
}

// The wall is driven only through its transform. A body that was merely teleported would have no
// velocity to pass on, so the ball's movement shows that the step turns the change of position
// into motion.
TEST_F(PhysicsSystemsTest, AKinematicBodyMovedByItsEntityPushesDynamicBodies) {
    core::RigidBody floor;
    floor.motionType = 0;
    floor.shape = ShapeDesc::Box(20.0f, 0.5f, 20.0f);
    (void)Spawn(floor, {0, -0.5f, 0});
    core::RigidBody pusher;
    pusher.motionType = 1;
    pusher.shape = ShapeDesc::Box(0.5f, 0.5f, 2.0f);
    const EntityID wall = Spawn(pusher, {-2, 0.5f, 0});
    const EntityID ball = Spawn(core::RigidBody{}, {0, 0.5f, 0});
    // Half a second to settle, so that any later sideways movement comes from the wall.
    Run(30);
    const float before = world.GetComponent<Transform>(ball)->position.x;
    for (int i = 0; i < 60; ++i) {  // 2 m/s toward the ball for one second
        // Over 60 steps the wall's centre goes from -2 to 0 and its front face from -1.5 to 0.5,
        // through the place where the ball rests.
        world.GetComponent<Transform>(wall)->position.x += 2.0f * static_cast<float>(kStep);
        Run(1);
    }
    EXPECT_NEAR(before, 0.0f, 0.01f);
    EXPECT_GT(world.GetComponent<Transform>(ball)->position.x, 0.9f);
}

TEST_F(PhysicsSystemsTest, InitialVelocityIsGivenOnlyToNewDynamicBodies) {
    core::RigidBody launched;
    launched.initialVelocity = {0, 5, 0};
    // Without damping, gravity is the only thing that changes the speed.
    launched.linearDamping = 0.0f;
    const EntityID up = Spawn(launched, {0, 0, 0});
    const EntityID rest = Spawn(core::RigidBody{}, {3, 0, 0});
    Run(1);
    const BodyID upBody = static_cast<BodyID>(world.GetComponent<core::RigidBody>(up)->bodyId);
    // The launch speed is set before the step, which then takes off one step of gravity: 5 - 9.81
    // / 60 = 4.836.
    EXPECT_NEAR(physics.GetBodyInterface()->GetLinearVelocity(upBody).y, 5.0f - 9.81f * kStep, 1e-3f);
    EXPECT_GT(world.GetComponent<Transform>(up)->position.y, 0.0f);
    EXPECT_LT(world.GetComponent<Transform>(rest)->position.y, 0.0f);
}

// Covers three ways to lose a body: a is destroyed, b loses its RigidBody and c is tagged again.
// Only c gets a new one, so three bodies become one.
TEST_F(PhysicsSystemsTest, GoneEntitiesLoseTheirBodiesAtTheNextStepAndRetaggingRebuilds) {
    const EntityID a = Spawn(core::RigidBody{}, {0, 0, 0});
    const EntityID b = Spawn(core::RigidBody{}, {3, 0, 0});
    const EntityID c = Spawn(core::RigidBody{}, {6, 0, 0});
    Run(1);
    EXPECT_EQ(Bodies(), 3u);
    // Kept by value, because the rebuild overwrites the component's id.
    const std::int32_t oldC = world.GetComponent<core::RigidBody>(c)->bodyId;

    world.DestroyEntity(a);
    world.RemoveComponent<core::RigidBody>(b);
    world.GetComponent<Transform>(c)->position = {6, 10, 0};
    world.AddComponent(c, core::PhysicsBodyTag{});
    Run(1);
    EXPECT_EQ(Bodies(), 1u);
    const std::int32_t newC = world.GetComponent<core::RigidBody>(c)->bodyId;
    EXPECT_NE(newC, -1);
    EXPECT_NE(oldC, newC);
    EXPECT_FALSE(physics.GetBodyInterface()->IsValid(static_cast<BodyID>(oldC)));
    EXPECT_GT(world.GetComponent<Transform>(c)->position.y, 9.0f);  // rebuilt at the new pose
}

// Shape kind 3 needs a hull id and none is set. The entity still changes from tagged to created,
// since leaving the tag on would repeat the attempt, and its error, every step.
TEST_F(PhysicsSystemsTest, ABodyThatCannotBeMadeIsTaggedCreatedAndNotRetried) {
    core::RigidBody hull;
    hull.shape.kind = 3;
    const EntityID entity = Spawn(hull, {0, 0, 0});
    Run(3);
    EXPECT_EQ(world.GetComponent<core::RigidBody>(entity)->bodyId, -1);
    EXPECT_TRUE(world.HasComponent<core::PhysicsBodyCreated>(entity));
    EXPECT_FALSE(world.HasComponent<core::PhysicsBodyTag>(entity));
    int errors = 0;
    for (const auto& line : log.Lines()) {
        // Adds 1 for each matching line. Three steps must leave exactly one.
        errors += line.message == "AddBody: invalid convex hull id 4294967295";
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(Bodies(), 0u);
}

// The tag survives steps taken while physics is down, so the request is honoured after the next
// Init. The systems need no new registration because the same PhysicsWorld object is started
// again.
TEST_F(PhysicsSystemsTest, NothingHappensWhilePhysicsIsDown) {
    const EntityID entity = Spawn(core::RigidBody{}, {0, 2, 0});
    physics.Shutdown();
    Run(2);
    EXPECT_TRUE(world.HasComponent<core::PhysicsBodyTag>(entity));
    EXPECT_EQ(world.GetComponent<Transform>(entity)->position.y, 2.0f);
    ASSERT_TRUE(physics.Init(PhysicsSettings{}));
    Run(1);
    EXPECT_TRUE(world.HasComponent<core::PhysicsBodyCreated>(entity));
}

}  // namespace
}  // namespace kavo::physics
