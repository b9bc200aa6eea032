// Detonation through the physics facade: piece bodies, their shapes, the
// impulses, the tick that moves piece entities, and the paths without physics.
#include "engine/gameplay/shatter_destructible_manager.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/gameplay/shatter_destruction_system.h"
#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/physics_world.h"
#include "tests/common/log_capture.h"

namespace kavo::gameplay {
namespace {

constexpr float kPi = 3.14159265358979f;

ShatterNode Piece(std::uint32_t id, std::uint32_t parent, const glm::vec3& position,
                  std::vector<std::uint32_t> triangles, float radius = 0.0f) {
    ShatterNode node;
    node.id = id;
    node.parent = parent;
    node.depth = parent == kNoShatterNode ? 0 : 1;
    node.position = position;
    node.radius = radius;
    node.triangles = std::move(triangles);
    return node;
}

class ShatterManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(physics.Init(physics::PhysicsSettings{}));
        shatter.Init(world, physics);
    }
    // A box of half extent 1.5 around (0, 6, 0) whose root holds every
    // triangle, anchored, with the pieces the test adds.
    ShatterDestructible& AddBox() {
        auto object = ShatterDestructible::Create();
        object->AddBoxMesh(glm::vec3(0.0f, 6.0f, 0.0f), 1.5f);
        std::vector<std::uint32_t> all(108);
        for (std::uint32_t t = 0; t < 108; ++t) {
            all[t] = t;
        }
        ShatterNode root = Piece(0, kNoShatterNode, glm::vec3(0.0f, 6.0f, 0.0f), all, 2.6f);
        root.anchored = true;
        object->AddNode(root);
        object->GetBodies().BindPhysics(&physics);
        shatter.GetDestructibles().push_back(std::move(object));
        return *shatter.GetDestructibles().back();
    }
    float InverseMass(physics::BodyID id) { return physics.GetBodyInterface()->GetInverseMass(id); }

    test::LogCapture log;
    core::World world;
    physics::PhysicsWorld physics;
    ShatterDestructibleManager shatter;
};

TEST_F(ShatterManagerTest, BrokenPiecesGetBoxOrSphereBodiesOnce) {
    ShatterDestructible& box = AddBox();
    // Triangles 0 and 1 form one quad of the z = -1.5 face: 4 corners, flat in z.
    box.AddNode(Piece(1, 0, glm::vec3(-1.0f, 5.0f, -1.5f), {0, 1}));
    // One triangle only: three corners, a sphere.
    box.AddNode(Piece(2, 0, glm::vec3(1.0f, 5.0f, -1.5f), {16}, 0.3f));
    box.AddNode(Piece(3, 0, glm::vec3(1.0f, 7.0f, -1.5f), {17}, 0.0f));
    // A piece out of the blast's reach stays intact and bodiless.
    box.AddNode(Piece(4, 0, glm::vec3(0.0f, 6.0f, 40.0f), {30, 31}));

    EXPECT_EQ(shatter.Detonate(0, glm::vec3(0.0f, 6.0f, -1.5f), 3.0f, 5.0f), 3u);
    const ShatterBodySet& bodies = box.GetBodies();
    const physics::BodyID quad = bodies.GetBody(1);
    ASSERT_NE(quad, physics::kInvalidBodyId);
    ASSERT_NE(bodies.GetBody(2), physics::kInvalidBodyId);
    ASSERT_NE(bodies.GetBody(3), physics::kInvalidBodyId);
    EXPECT_EQ(bodies.GetBody(0), physics::kInvalidBodyId);
    EXPECT_EQ(bodies.GetBody(4), physics::kInvalidBodyId);
    // Masses at 1000 kg/m^3: a 1 x 1 x 0.12 box, spheres of 0.3 and of the 0.01 minimum.
    EXPECT_NEAR(1.0f / InverseMass(quad), 1000.0f * 1.0f * 1.0f * 0.12f, 0.5f);
    EXPECT_NEAR(1.0f / InverseMass(bodies.GetBody(2)), 1000.0f * 4.0f / 3.0f * kPi * 0.027f, 0.5f);
    EXPECT_NEAR(1.0f / InverseMass(bodies.GetBody(3)), 1000.0f * 4.0f / 3.0f * kPi * 1e-6f, 1e-4f);
    physics::BodyInterface& bi = *physics.GetBodyInterface();
    EXPECT_EQ(bi.GetObjectLayer(quad), 8);
    EXPECT_EQ(bi.GetMotionType(quad), physics::EMotionType::Dynamic);
    EXPECT_FLOAT_EQ(bi.GetFriction(quad), 0.5f);
    EXPECT_FLOAT_EQ(bi.GetRestitution(quad), 0.3f);
    EXPECT_EQ(bi.GetPosition(quad), glm::vec3(-1.0f, 5.0f, -1.5f));
    // The radial push: away from the blast (node 1 lies along -x from it).
    EXPECT_LT(bi.GetLinearVelocity(quad).x, 0.0f);

    // Again: no new damage breaks anything new, and no second body is made.
    EXPECT_EQ(shatter.Detonate(0, glm::vec3(0.0f, 6.0f, -1.5f), 3.0f, 5.0f), 0u);
    EXPECT_EQ(bodies.GetBody(1), quad);
    EXPECT_EQ(physics.GetStats().bodies, 3u);
    EXPECT_EQ(shatter.Detonate(1, glm::vec3(0.0f), 3.0f, 5.0f), 0u);  // no such destructible

    box.GetBodies().DestroyBodies();
    EXPECT_EQ(physics.GetStats().bodies, 0u);
    EXPECT_TRUE(box.GetBodies().GetBodyIds().empty());
}

TEST_F(ShatterManagerTest, AChildOfABrokenParentDetachesAndGetsABody) {
    ShatterDestructible& box = AddBox();
    box.AddNode(Piece(1, 0, glm::vec3(0.0f, 6.0f, -1.5f), {0, 1, 2, 3}));
    ShatterNode far = Piece(2, 1, glm::vec3(0.0f, 6.0f, 1.5f), {18, 19});
    far.depth = 2;
    box.AddNode(far);
    EXPECT_EQ(shatter.Detonate(0, glm::vec3(0.0f, 6.0f, -2.0f), 1.0f, 5.0f), 1u);
    EXPECT_TRUE(box.FindNode(2)->broken);
    EXPECT_FLOAT_EQ(box.FindNode(2)->damage, 0.0f);
    EXPECT_NE(box.GetBodies().GetBody(2), physics::kInvalidBodyId);
    // The parent has children and triangles: it gets a body too.
    EXPECT_NE(box.GetBodies().GetBody(1), physics::kInvalidBodyId);
}

TEST_F(ShatterManagerTest, TickMovesLivePieceEntitiesWithTheirBodies) {
    shatter_destruction_system::Register(world, shatter);
    ASSERT_EQ(world.GetSystems().size(), 1u);
    EXPECT_EQ(world.GetSystems()[0].name, "ShatterDestructionTick");
    EXPECT_EQ(world.GetSystems()[0].phase, 2);
    EXPECT_EQ(world.GetSystems()[0].order, 85);

    ShatterDestructible& box = AddBox();
    box.AddNode(Piece(1, 0, glm::vec3(-1.0f, 5.0f, -1.5f), {0, 1}));
    box.AddNode(Piece(2, 0, glm::vec3(1.0f, 5.0f, -1.5f), {2, 3}));
    box.AddNode(Piece(3, 0, glm::vec3(0.0f, 6.0f, 40.0f), {30, 31}));  // never breaks
    box.SetPieceIds(box.GetLeafNodes());
    Transform start;
    start.scale = glm::vec3(0.7f);
    for (const std::uint32_t id : box.GetPieceIds()) {
        start.position = box.FindNode(id)->position;
        const EntityID entity = world.CreateEntity();
        world.AddComponent(entity, start);
        box.GetPieceEntities()[id] = entity;
    }
    world.DestroyEntity(box.GetPieceEntities()[2]);  // a dead entity is skipped
    (void)shatter.Detonate(0, glm::vec3(0.0f, 6.0f, -1.5f), 3.0f, 5.0f);
    for (int step = 0; step < 30; ++step) {
        physics.Step(1.0f / 60.0f);
        world.RunSystems(1.0 / 60.0);
    }
    const Transform& moved = *world.GetComponent<Transform>(box.GetPieceEntities()[1]);
    glm::vec3 position;
    glm::quat rotation;
    physics.GetBodyInterface()->GetPositionAndRotation(box.GetBodies().GetBody(1), position, rotation);
    EXPECT_EQ(moved.position, position);
    EXPECT_EQ(moved.rotation, rotation);
    EXPECT_LT(moved.position.y, 5.0f);
    EXPECT_EQ(moved.scale, glm::vec3(0.7f));
    const Transform& still = *world.GetComponent<Transform>(box.GetPieceEntities()[3]);
    EXPECT_EQ(still.position, glm::vec3(0.0f, 6.0f, 40.0f));
}

TEST(ShatterManagerWithoutPhysicsTest, NothingIsMadeOrMovedWithoutAWorkingPhysicsWorld) {
    test::LogCapture log;
    // A full body table: pieces break but stay bodiless.
    core::World world;
    physics::PhysicsSettings settings;
    settings.maxBodies = 0;
    physics::PhysicsWorld full;
    ASSERT_TRUE(full.Init(settings));
    // Never initialised, and no references at all.
    physics::PhysicsWorld down;
    ShatterDestructibleManager unbound;

    struct Case {
        const char* name;
        physics::PhysicsWorld* physics;
        bool init;
    };
    const Case cases[] = {{"full", &full, true}, {"down", &down, true}, {"unbound", nullptr, false}};
    for (const Case& c : cases) {
        ShatterDestructibleManager shatter;
        if (c.init) {
            shatter.Init(world, *c.physics);
        }
        auto object = ShatterDestructible::Create();
        object->AddBoxMesh(glm::vec3(0.0f), 1.5f);
        object->AddNode(Piece(1, kNoShatterNode, glm::vec3(0.0f), {0, 1}));
        object->GetBodies().BindPhysics(c.physics);
        shatter.GetDestructibles().push_back(std::move(object));
        EXPECT_EQ(shatter.Detonate(0, glm::vec3(0.0f), 3.0f, 5.0f), 1u) << c.name;
        const ShatterDestructible& box = *shatter.GetDestructibles()[0];
        EXPECT_TRUE(box.FindNode(1)->broken) << c.name;
        EXPECT_EQ(box.GetBodies().GetBody(1), physics::kInvalidBodyId) << c.name;
        shatter_destruction_system::Tick(shatter);  // must not touch anything
        shatter.GetDestructibles()[0]->GetBodies().DestroyBodies();
    }
}

}  // namespace
}  // namespace kavo::gameplay
