// "r.fracture.test" and "r.shatter.test" over a bare world and managers: the
// replies, the entities they leave and what they remove again.
#include "engine/app/commands/destruction_test_commands.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/core/components/identity_components.h"
#include "engine/core/components/physics_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/gameplay/shatter_destructible_manager.h"
#include "engine/physics/fracture/fracture_manager.h"
#include "engine/physics/physics_world.h"
#include "tests/common/log_capture.h"

namespace kavo::app {
namespace {

// Calls the two destruction commands as plain functions and checks each reply string against what
// is left in the world. The fracture fixture keeps one list of debris ids across calls, because
// each run must first remove the batch the previous run left there. The shatter fixture binds its
// manager to a running physics world, and the manager itself holds the box between calls. Both
// groups follow the same course: a successful run, an identical run that replaces it, refused
// input that must leave the earlier result alone, and a clear. Table rows therefore run in order
// against shared state and cannot be shuffled freely.
class FractureCommandTest : public ::testing::Test {
protected:
    // Passes the same world, manager and debris list every time, so consecutive calls in a test
    // act like consecutive console entries. A smaller max caps the batch without an error: 256
    // asked for with a max of 40 spawns 40.
    std::string Run(const core::ConsoleArgs& args, std::uint32_t max = 10240) {
        return RunFractureTest(args, &world, &fracture, debris, max);
    }
    // Counts by walking the components in the world instead of reading the debris list, so an
    // entity that was dropped from the list but never destroyed still shows up.
    std::size_t LiveDebris() {
        std::size_t n = 0;
        world.ForEach<core::FractureDebris>([&](core::FractureDebris&) { ++n; });
        return n;
    }

    core::World world;
    physics::FractureManager fracture;
    // Ids of the latest batch, rewritten by the command. An id can outlive its entity here when
    // something else destroys it.
    std::vector<EntityID> debris;
};

TEST_F(FractureCommandTest, RepliesAndCountsFollowTheArguments) {
    struct Case {
        core::ConsoleArgs args;
        std::uint32_t max;
        const char* reply;
        std::size_t live;
    };
    // Rows build on each other: each live count is right only if the previous row's batch is gone,
    // and the first clear removes the 2 fragments of the row above it. Counts of 0 and -5 are
    // raised to 1, and two coordinates without a third fall back to the default origin. An origin
    // exactly 10000 m out and a force of exactly -1000 are still accepted. The -2.25 prints as
    // -2.2 because it is an exact tie at one decimal and rounds to the even digit.
    const Case cases[] = {
        {{}, 10240, "r.fracture.test spawned 24 debris fragments at (0.0, 8.0, 0.0)", 24},
        {{}, 10240, "r.fracture.test spawned 24 debris fragments at (0.0, 8.0, 0.0)", 24},  // the first 24 went
        {{"0", "5", "0", "0"}, 10240, "r.fracture.test spawned 1 debris fragments at (0.0, 5.0, 0.0)", 1},
        {{"1", "2", "3", "-5"}, 10240, "r.fracture.test spawned 1 debris fragments at (1.0, 2.0, 3.0)", 1},
        {{"1", "2"}, 10240, "r.fracture.test spawned 24 debris fragments at (0.0, 8.0, 0.0)", 24},
        {{"0.5", "-2.25", "1e1", "3"}, 10240, "r.fracture.test spawned 3 debris fragments at (0.5, -2.2, 10.0)", 3},
        {{"0", "5", "0", "256"}, 40, "r.fracture.test spawned 40 debris fragments at (0.0, 5.0, 0.0)", 40},
        {{"0", "5", "0", "256"}, 10240, "r.fracture.test spawned 256 debris fragments at (0.0, 5.0, 0.0)", 256},
        {{"0", "-10000", "0", "2", "-1000"}, 10240,
         "r.fracture.test spawned 2 debris fragments at (0.0, -10000.0, 0.0)", 2},
        {{"clear"}, 10240, "r.fracture.test cleared (2 removed)", 0},
        {{"clear"}, 10240, "r.fracture.test cleared (0 removed)", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args, c.max), c.reply);
        // The world and the list are checked separately: the first catches leftover entities, the
        // second ids that were not cleared out.
        EXPECT_EQ(LiveDebris(), c.live) << c.reply;
        EXPECT_EQ(debris.size(), c.live) << c.reply;
    }
    // Debris destroyed by someone else is not counted.
    (void)Run({});
    world.DestroyEntity(debris[3]);
    // 24 were spawned and one was destroyed behind the command's back, so 23 are counted. The dead
    // id is still in the list, which means clear has to cope with ids that no longer resolve.
    EXPECT_EQ(Run({"clear"}), "r.fracture.test cleared (23 removed)");
    EXPECT_EQ(RunFractureTest({}, nullptr, &fracture, debris, 10240), "no world / fracture manager");
    EXPECT_EQ(RunFractureTest({}, &world, nullptr, debris, 10240), "no world / fracture manager");
}

// Words that are no whole finite number, far origins, huge counts and forces
// are refused before the previous debris goes: it stays exactly as it was.
TEST_F(FractureCommandTest, RefusedArgumentsReplyAndChangeNothing) {
    // A small batch to lose: with nothing spawned beforehand, a refusal that wrongly cleared the
    // debris would go unnoticed.
    ASSERT_EQ(Run({"0", "5", "0", "2"}), "r.fracture.test spawned 2 debris fragments at (0.0, 5.0, 0.0)");
    // A copy of the ids, since comparing sizes alone would miss a batch replaced by another of the
    // same size.
    const std::vector<EntityID> before = debris;
    const std::string usage = "usage: r.fracture.test [x y z] [count] [force] | clear";
    struct Case {
        core::ConsoleArgs args;
        std::string reply;
    };
    // Unparsable words give the usage line, while numbers that parse but exceed a limit are named
    // in the reply. The row with origin 1e30 and count 10240 breaks two limits and reports the
    // origin, so that check comes first. 257, 10000.5 and -1000.5 sit just past limits whose exact
    // values the previous test accepts. The 256 limit refuses, unlike the max argument, which only
    // caps.
    const Case cases[] = {
        {{"nan", "nan", "nan", "5"}, usage},
        {{"0", "inf", "0"}, usage},
        {{"1e300", "0", "0", "1"}, usage},  // beyond a float
        {{"x", "-2.25", "1e1", "3"}, usage},
        {{"0", "5", "0", "2.5"}, usage},
        {{"0", "5", "0", "99999999999999"}, usage},  // beyond a 32-bit count
        {{"0", "0", "0", "2", "nan"}, usage},
        {{"0", "0", "0", "2", "4m"}, usage},
        {{"1e30", "1e30", "1e30", "10240"},
         "r.fracture.test: origin (1e+30, 1e+30, 1e+30) lies outside the world (radius 10000 m)"},
        {{"10000.5", "0", "0"}, "r.fracture.test: origin (10000.5, 0, 0) lies outside the world (radius 10000 m)"},
        // Each axis inside, the point 10392 m out.
        {{"6000", "-6000", "6000"}, "r.fracture.test: origin (6000, -6000, 6000) lies outside the world (radius 10000 m)"},
        {{"0", "5", "0", "2000000000"}, "r.fracture.test: 2000000000 fragments asked for, at most 256"},
        {{"0", "5", "0", "257"}, "r.fracture.test: 257 fragments asked for, at most 256"},
        {{"0", "5", "0", "5", "1e30"}, "r.fracture.test: force 1e+30 beyond the launch limit of 1000 m/s"},
        {{"0", "5", "0", "5", "-1000.5"}, "r.fracture.test: force -1000.5 beyond the launch limit of 1000 m/s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), c.reply);
        EXPECT_EQ(debris, before) << c.reply;
        EXPECT_EQ(LiveDebris(), 2u) << c.reply;
    }
    // The first word decides, so the stray argument is ignored. The 2 removed are the batch from
    // the top of the test, still there after every refusal.
    EXPECT_EQ(Run({"clear", "nan"}), "r.fracture.test cleared (2 removed)");
}

TEST_F(FractureCommandTest, DebrisEntitiesCarryTheFragmentsAndRepeat) {
    fracture.SetSeed(5);  // the command sets 1337 itself
    ASSERT_EQ(Run({}), "r.fracture.test spawned 24 debris fragments at (0.0, 8.0, 0.0)");
    // A separate manager generates the same request with the command's defaults, 24 fragments at
    // strength 4. It is left at its initial seed, so the comparison holds only while that gives
    // the same sequence as the 1337 the command sets.
    const physics::FractureResult expected = [] {
        physics::FractureManager reference;
        physics::FractureRequest request;
        request.count = 24;
        request.launchStrength = 4.0f;
        return reference.GenerateDebris(request, glm::vec3(0.0f, 8.0f, 0.0f), glm::vec3(1.0f),
                                        glm::vec3(0.0f, 8.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    }();
    // Stops here on a mismatch, because the loop below indexes the expected fragments by the
    // position in debris.
    ASSERT_EQ(expected.fragments.size(), 24u);
    // The first fragment of the default request, pinned by value.
    const Transform& first = *world.GetComponent<Transform>(debris[0]);
    // The reference uses the same generator as the command, so a change in the generator would
    // alter both alike and pass. These literals catch that.
    EXPECT_NEAR(first.position.x, -0.682632089f, 1e-6f);
    EXPECT_NEAR(first.position.y, 8.0f + 0.121059418f, 1e-6f);
    EXPECT_NEAR(first.position.z, -0.475950718f, 1e-6f);

    // Copies, not pointers: the second run destroys the entities these values come from.
    std::vector<Transform> transforms;
    for (std::size_t i = 0; i < debris.size(); ++i) {
        const EntityID e = debris[i];
        const physics::FractureFragment& f = expected.fragments[i];
        const Transform& t = *world.GetComponent<Transform>(e);
        EXPECT_EQ(t.position, glm::vec3(0.0f, 8.0f, 0.0f) + f.position);
        EXPECT_EQ(t.rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        // The transform carries the full size and the body shape the half size, so a half extent
        // of 0.1 appears as a scale of 0.2 here and as 0.1 in the shape below.
        EXPECT_EQ(t.scale, f.halfExtents * 2.0f);
        transforms.push_back(t);
        const core::MeshComponent& mesh = *world.GetComponent<core::MeshComponent>(e);
        EXPECT_EQ(mesh.meshID, 0u);
        EXPECT_EQ(mesh.materialID, 0u);
        EXPECT_TRUE(mesh.visible);
        EXPECT_TRUE(mesh.useLightmap);
        const core::MaterialParams& material = *world.GetComponent<core::MaterialParams>(e);
        EXPECT_EQ(material.baseColor, glm::vec4(0.85f, 0.5f, 0.25f, 1.0f));
        EXPECT_EQ(material.roughness, core::MaterialParams{}.roughness);
        const core::RigidBody& body = *world.GetComponent<core::RigidBody>(e);
        // The fixture has no physics world, so the component only describes a body and no id has
        // been assigned.
        EXPECT_EQ(body.bodyId, -1);
        EXPECT_EQ(body.motionType, 2);
        EXPECT_EQ(body.shape.kind, 1);
        EXPECT_EQ(body.shape.halfExtents, f.halfExtents);
        EXPECT_EQ(body.shape.radius, 0.5f);
        EXPECT_EQ(body.shape.convexHullId, -1);
        EXPECT_EQ(body.layer, 0);
        EXPECT_EQ(body.friction, 0.5f);
        EXPECT_EQ(body.restitution, 0.3f);
        EXPECT_EQ(body.mass, 1.0f);
        EXPECT_EQ(body.linearDamping, 0.05f);
        EXPECT_EQ(body.angularDamping, 0.05f);
        EXPECT_EQ(body.gravityFactor, 1.0f);
        EXPECT_EQ(body.initialVelocity, f.velocity);
        EXPECT_FALSE(body.isTrigger);
        EXPECT_TRUE(world.HasComponent<core::PhysicsBodyTag>(e));
        const core::FractureDebris& tag = *world.GetComponent<core::FractureDebris>(e);
        EXPECT_EQ(tag.lifetime, 0.0f);
        EXPECT_EQ(tag.age, 0.0f);
    }
    // Replaces the batch, so debris now holds new ids. Positions and scales must match exactly,
    // without a tolerance.
    ASSERT_EQ(Run({}), "r.fracture.test spawned 24 debris fragments at (0.0, 8.0, 0.0)");
    for (std::size_t i = 0; i < debris.size(); ++i) {
        const Transform& t = *world.GetComponent<Transform>(debris[i]);
        EXPECT_EQ(t.position, transforms[i].position);
        EXPECT_EQ(t.scale, transforms[i].scale);
    }
    // The test began with seed 5, so this shows the command reseeds the manager, which is what
    // makes its runs repeat.
    EXPECT_EQ(fracture.GetSeed(), 1337u);
}

// Members are destroyed in reverse order, so the manager goes before the physics and world it was
// bound to, and the log capture outlasts them all. Keep that declaration order when adding
// members.
class ShatterCommandTest : public ::testing::Test {
protected:
    // Physics starts first so that the manager is bound to a running world. A failed assertion
    // here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(physics.Init(physics::PhysicsSettings{}));
        shatter.Init(world, physics);
    }
    // Every entity with a transform counts as a piece, which works because the fixture's world
    // starts empty and only the command fills it.
    std::size_t LiveEntities() {
        std::size_t n = 0;
        world.ForEach<Transform>([&](Transform&) { ++n; });
        return n;
    }

    test::LogCapture log;
    core::World world;
    physics::PhysicsWorld physics;
    gameplay::ShatterDestructibleManager shatter;
};

TEST_F(ShatterCommandTest, DefaultRunSplitsTheBoxIntoCellsAndReleasesPieces) {
    const std::string reply = RunShatterTest({}, &world, &shatter);
    ASSERT_EQ(shatter.GetDestructibles().size(), 1u);
    const gameplay::ShatterDestructible& box = *shatter.GetDestructibles()[0];
    const std::vector<std::uint32_t> leaves = box.GetLeafNodes();
    ASSERT_GE(leaves.size(), 1u);
    ASSERT_LE(leaves.size(), 24u);
    // The number of released pieces is not pinned, so it is read from the reply: the +3 skips the
    // three characters of the marker, and parsing stops at the space after the digits. The whole
    // reply is then rebuilt around that number.
    const std::uint32_t released = static_cast<std::uint32_t>(std::stoul(reply.substr(reply.find("): ") + 3)));
    EXPECT_EQ(reply, "r.shatter.test detonated box at (0.0, 6.0, 0.0): " + std::to_string(released) +
                         " pieces released");
    EXPECT_GE(released, 1u);
    EXPECT_LE(released, leaves.size());

    // The root: anchored, every triangle, centred with a radius to the corners.
    const gameplay::ShatterNode& root = *box.FindNode(0);
    EXPECT_TRUE(root.anchored);
    EXPECT_FALSE(root.broken);
    EXPECT_EQ(root.triangles.size(), 108u);
    // The distance from the centre to a corner of a cube with half side 1.5, about 2.598.
    EXPECT_NEAR(root.radius, 1.5f * std::sqrt(3.0f), 1e-5f);
    EXPECT_NEAR(root.position.y, 6.0f, 1e-5f);
    EXPECT_EQ(box.GetOrigin(), glm::vec3(0.0f, 6.0f, 0.0f));

    // The cells share out the 108 triangles, ids 1, 2, ... in order.
    std::set<std::uint32_t> triangles;
    // Counts triangles with repeats while the set holds distinct ones. Both reaching 108 proves
    // that each triangle belongs to exactly one cell.
    std::size_t assigned = 0;
    for (std::uint32_t i = 0; i < leaves.size(); ++i) {
        // The root has id 0, so the cells start at 1.
        EXPECT_EQ(leaves[i], i + 1);
        const gameplay::ShatterNode& cell = *box.FindNode(leaves[i]);
        EXPECT_EQ(cell.parent, 0u);
        EXPECT_EQ(cell.depth, 1u);
        EXPECT_FALSE(cell.anchored);
        EXPECT_FALSE(cell.triangles.empty());
        triangles.insert(cell.triangles.begin(), cell.triangles.end());
        assigned += cell.triangles.size();
        EXPECT_GT(cell.radius, 0.0f);
        EXPECT_LE(cell.radius, 1.5f * std::sqrt(3.0f) * 2.0f);
        // Each leaf has its entity, placed and coloured as the piece.
        const EntityID entity = box.GetPieceEntities().at(leaves[i]);
        ASSERT_TRUE(world.IsAlive(entity));
        const Transform& t = *world.GetComponent<Transform>(entity);
        // The drawn size has a floor: a cell of radius 0.01 would still be scaled to 0.05.
        EXPECT_EQ(t.scale, glm::vec3(std::max(cell.radius, 0.05f)));
        EXPECT_EQ(world.GetComponent<core::MaterialParams>(entity)->baseColor, glm::vec4(0.62f, 0.62f, 0.68f, 1.0f));
        EXPECT_TRUE(world.GetComponent<core::MeshComponent>(entity)->visible);
        // Broken cells have bodies where their centres are; intact ones stay put.
        const physics::BodyID body = box.GetBodies().GetBody(leaves[i]);
        // Holds in both directions: a broken cell must have a body and an intact one must not.
        EXPECT_EQ(body != physics::kInvalidBodyId, cell.broken) << leaves[i];
        EXPECT_EQ(t.position, cell.position);
    }
    EXPECT_EQ(triangles.size(), 108u);
    EXPECT_EQ(assigned, 108u);
    EXPECT_EQ(box.GetPieceIds(), leaves);
    // Only the cells get entities; one for the root would make this one too many.
    EXPECT_EQ(LiveEntities(), leaves.size());

    // The same run again tears the first down and builds the same pieces.
    std::vector<gameplay::ShatterNode> before = box.GetNodes();
    EXPECT_EQ(RunShatterTest({}, &world, &shatter), reply);
    ASSERT_EQ(shatter.GetDestructibles().size(), 1u);
    const std::vector<gameplay::ShatterNode> after = shatter.GetDestructibles()[0]->GetNodes();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].position, before[i].position);
        EXPECT_EQ(after[i].radius, before[i].radius);
        EXPECT_EQ(after[i].triangles, before[i].triangles);
        EXPECT_EQ(after[i].broken, before[i].broken);
    }
    EXPECT_EQ(LiveEntities(), leaves.size());
    // Bodies left over from the first run would push this above the number released by the second.
    EXPECT_EQ(physics.GetStats().bodies, released);

    EXPECT_EQ(RunShatterTest({"clear"}, &world, &shatter), "r.shatter.test cleared");
    EXPECT_TRUE(shatter.GetDestructibles().empty());
    EXPECT_EQ(LiveEntities(), 0u);
    EXPECT_EQ(physics.GetStats().bodies, 0u);
}

TEST_F(ShatterCommandTest, WithoutPhysicsTheEarlierPiecesGoAndNoneAreMade) {
    ASSERT_NE(RunShatterTest({"4", "2", "0"}, &world, &shatter).find("detonated box at (4.0, 2.0, 0.0)"),
              std::string::npos);
    ASSERT_GT(LiveEntities(), 0u);
    // Shut down after a box exists, so the next run has earlier pieces to remove before it fails.
    // Unlike a refused position, this failure does not keep the old box.
    physics.Shutdown();  // as if it had never started
    EXPECT_EQ(RunShatterTest({}, &world, &shatter), "r.shatter.test: fracture produced no pieces");
    EXPECT_TRUE(shatter.GetDestructibles().empty());
    EXPECT_EQ(LiveEntities(), 0u);
    EXPECT_EQ(RunShatterTest({"clear"}, &world, &shatter), "r.shatter.test cleared");

    // A manager on which Init was never called gives the same reply as one whose physics has
    // stopped.
    gameplay::ShatterDestructibleManager unbound;
    EXPECT_EQ(RunShatterTest({}, &world, &unbound), "r.shatter.test: fracture produced no pieces");
    EXPECT_EQ(RunShatterTest({}, nullptr, &shatter), "no world / shatter manager");
    EXPECT_EQ(RunShatterTest({}, &world, nullptr), "no world / shatter manager");
}

// Positions that are no whole finite number or lie outside the world are
// refused before the earlier box is torn down: it stays with its entities
// and bodies.
TEST_F(ShatterCommandTest, RefusedPositionsReplyAndChangeNothing) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the piece count open.
    ASSERT_EQ(RunShatterTest({"4", "2", "0"}, &world, &shatter).rfind("r.shatter.test detonated box at (4.0, 2.0, 0.0)", 0),
              0u);
    ASSERT_EQ(shatter.GetDestructibles().size(), 1u);
    // Kept to compare addresses: a box torn down and rebuilt with equal counts could otherwise
    // pass as untouched.
    const gameplay::ShatterDestructible* box = shatter.GetDestructibles()[0].get();
    const std::size_t entities = LiveEntities();
    const std::uint32_t bodies = physics.GetStats().bodies;
    ASSERT_GT(entities, 0u);
    ASSERT_GT(bodies, 0u);
    const std::string usage = "usage: r.shatter.test [x y z] | clear";
    struct Case {
        core::ConsoleArgs args;
        std::string reply;
    };
    // 1e38 fits a float, whose largest value is about 3.4e38, so it parses and fails on the
    // radius, while 1e39 is already refused as a word. A decimal comma makes the word invalid too.
    const Case cases[] = {
        {{"nan", "1", "1"}, usage},
        {{"-inf", "0", "0"}, usage},
        {{"0", "6", "x"}, usage},
        {{"0", "6", "1,5"}, usage},
        {{"1e39", "0", "0"}, usage},  // beyond a float
        {{"1e38", "0", "-1e38"}, "r.shatter.test: position (1e+38, 0, -1e+38) lies outside the world (radius 10000 m)"},
        {{"0", "0", "-10000.5"}, "r.shatter.test: position (0, 0, -10000.5) lies outside the world (radius 10000 m)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunShatterTest(c.args, &world, &shatter), c.reply);
        ASSERT_EQ(shatter.GetDestructibles().size(), 1u) << c.reply;
        EXPECT_EQ(shatter.GetDestructibles()[0].get(), box) << c.reply;
        EXPECT_EQ(LiveEntities(), entities) << c.reply;
        EXPECT_EQ(physics.GetStats().bodies, bodies) << c.reply;
    }
    EXPECT_EQ(RunShatterTest({"clear", "nan"}, &world, &shatter), "r.shatter.test cleared");
    EXPECT_EQ(LiveEntities(), 0u);
    EXPECT_EQ(physics.GetStats().bodies, 0u);
}

}  // namespace
}  // namespace kavo::app
