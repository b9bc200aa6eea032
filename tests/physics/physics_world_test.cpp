/*
 * Drives the physics world directly, without entities, from its start and shutdown to the motion
 * it computes. Bodies are described, added under an id and then read or changed through the body
 * interface, while updates of 1/60 s move them. The fixture gives each test a freshly initialised
 * world, and tests that need other settings or several runs make their own. Expected values are
 * mostly worked out by hand from densities, free fall or geometry, with tolerances for discrete
 * stepping. Ids matter throughout: one that names no body must be harmless, even after its slot
 * has been reused.
 */
#include "engine/physics/physics_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/bodies/narrow_phase_query.h"
#include "engine/physics/physics_system.h"
#include "tests/common/log_capture.h"

namespace kavo::physics {
namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr float kPi = 3.14159265358979f;

// Mass 0 asks for the mass to be computed from the shape's volume at 1000 kg per cubic metre.
// Motion type 2 is dynamic.
BodyDesc Dynamic(const ShapeDesc& shape, std::uint8_t layer = 0) {
    BodyDesc desc;
    desc.motionType = 2;
    desc.shape = shape;
    desc.layer = layer;
    desc.mass = 0.0f;
    return desc;
}

// Layer 5 is the non-moving layer, which goes into broad phase 0.
BodyDesc Static(const ShapeDesc& shape, std::uint8_t layer = 5) {
    BodyDesc desc;
    desc.motionType = 0;
    desc.shape = shape;
    desc.layer = layer;
    return desc;
}

// glm's constructor takes w first, so this is no rotation.
const glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

class PhysicsWorldTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.Init(PhysicsSettings{})); }
    BodyInterface& Bodies() { return *world.GetBodyInterface(); }
    // Rounds to the nearest whole step, because a quotient such as 0.9 / kStep may land just under
    // 54 in float and a plain cast would lose a step.
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds / kStep)); ++i) {
            world.GetPhysicsSystem()->Update(kStep, 1);
        }
    }
    // A static floor whose top is at y = 0.
    BodyID AddFloor(std::uint8_t layer = 5) {
        return world.AddBody(Static(ShapeDesc::Box(20.0f, 0.5f, 20.0f), layer), {0.0f, -0.5f, 0.0f}, kIdentity);
    }

    test::LogCapture log;
    PhysicsWorld world;
};

// Walks through one world's whole life. Calls before Init must neither fail nor take effect, and
// repeated Init and Shutdown calls must do nothing more.
TEST(PhysicsWorldLifecycleTest, InitLogsOnceShutdownLogsAndUninitialisedCallsDoNothing) {
    test::LogCapture log;
    PhysicsWorld world;
    EXPECT_EQ(world.AddBody(BodyDesc{}, {}, kIdentity), kInvalidBodyId);
    glm::vec3 position(7.0f);
    glm::quat rotation(0.0f, 1.0f, 0.0f, 0.0f);
    // Before Init the outputs are left alone. After it, an id that names no body sets them to
    // origin and identity, so the two cases can be told apart.
    world.GetBodyTransform(0, position, rotation);
    EXPECT_EQ(position, glm::vec3(7.0f));  // untouched before Init
    world.SetGravity({0.0f, 1.0f, 0.0f});
    // The gravity set a line earlier is dropped, and the default is reported.
    EXPECT_EQ(world.GetGravity(), glm::vec3(0.0f, -9.81f, 0.0f));
    EXPECT_EQ(world.GetPhysicsSystem(), nullptr);
    EXPECT_EQ(world.GetObjectLayerMatrix(), nullptr);

    EXPECT_TRUE(world.Init(PhysicsSettings{}));
    // A second Init succeeds without starting over, which is why the message is counted once
    // below.
    EXPECT_TRUE(world.Init(PhysicsSettings{}));
    int inits = 0;
    for (const auto& line : log.Lines()) {
        inits += line.message == "Physics world initialized (max bodies: 10240)" && line.category == "Physics";
    }
    EXPECT_EQ(inits, 1);
    const BodyID body = world.AddBody(BodyDesc{}, {}, kIdentity);
    EXPECT_EQ(body, 0u);  // ids start at 0
    world.Shutdown();
    world.Shutdown();
    EXPECT_TRUE(log.Has("Physics world shut down"));
    EXPECT_FALSE(world.IsInitialized());

    // A fresh simulation after a shutdown holds none of the earlier bodies.
    ASSERT_TRUE(world.Init(PhysicsSettings{}));
    EXPECT_EQ(world.GetPhysicsSystem()->GetNumBodies(), 0u);
}

// The override counts only when it is positive: both 0 and -3 fall back to the density. Shapes
// take half sizes, so the box's volume is 8 * 0.5 * 1 * 2 = 8 cubic metres, or 8000 kg. The
// capsule is a cylinder of length 2 plus a full sphere, about 2094 kg.
TEST_F(PhysicsWorldTest, DynamicMassComesFromDensityOrFromTheOverride) {
    struct Case {
        ShapeDesc shape;
        float mass;          // the description's
        float expectedMass;  // kg
    };
    const Case cases[] = {
        {ShapeDesc::Box(0.5f, 1.0f, 2.0f), 0.0f, 1000.0f * 8.0f * 0.5f * 1.0f * 2.0f},
        {ShapeDesc::Box(0.5f, 1.0f, 2.0f), 2.5f, 2.5f},
        {ShapeDesc::Box(0.5f, 1.0f, 2.0f), -3.0f, 8000.0f},
        {ShapeDesc::Sphere(0.5f), 0.0f, 1000.0f * 4.0f / 3.0f * kPi * 0.125f},
        {ShapeDesc::Capsule(0.5f, 1.0f), 0.0f, 1000.0f * (kPi * 0.25f * 2.0f + 4.0f / 3.0f * kPi * 0.125f)},
    };
    for (const Case& c : cases) {
        BodyDesc desc = Dynamic(c.shape);
        desc.mass = c.mass;
        const BodyID id = world.AddBody(desc, {}, kIdentity);
        ASSERT_NE(id, kInvalidBodyId);
        // The interface gives the inverse mass, so it is turned back into kilograms. The tolerance
        // is relative because the masses run from 2.5 to 8000.
        EXPECT_NEAR(1.0f / Bodies().GetInverseMass(id), c.expectedMass, c.expectedMass * 1e-5f) << c.mass;
    }
}

// One description is added under four motion types. Static and kinematic bodies ignore its
// material and show the defaults, while type 3 is treated exactly like the dynamic type 2.
TEST_F(PhysicsWorldTest, OnlyDynamicBodiesTakeTheDescriptionsMaterial) {
    BodyDesc desc = Dynamic(ShapeDesc::Sphere(0.5f));
    desc.friction = 0.9f;
    desc.restitution = 0.7f;
    desc.linearDamping = 0.3f;
    desc.angularDamping = 0.4f;
    desc.gravityFactor = 0.5f;
    struct Case {
        std::uint8_t motionType;
        EMotionType expected;
        float friction, restitution, linearDamping, angularDamping, gravityFactor;
    };
    const Case cases[] = {
        {0, EMotionType::Static, 0.2f, 0.0f, 0.05f, 0.05f, 1.0f},
        {1, EMotionType::Kinematic, 0.2f, 0.0f, 0.05f, 0.05f, 1.0f},
        {2, EMotionType::Dynamic, 0.9f, 0.7f, 0.3f, 0.4f, 0.5f},
        {3, EMotionType::Dynamic, 0.9f, 0.7f, 0.3f, 0.4f, 0.5f},
    };
    for (const Case& c : cases) {
        desc.motionType = c.motionType;
        const BodyID id = world.AddBody(desc, {}, kIdentity);
        ASSERT_NE(id, kInvalidBodyId);
        EXPECT_EQ(Bodies().GetMotionType(id), c.expected);
        EXPECT_FLOAT_EQ(Bodies().GetFriction(id), c.friction) << int(c.motionType);
        EXPECT_FLOAT_EQ(Bodies().GetRestitution(id), c.restitution) << int(c.motionType);
        EXPECT_FLOAT_EQ(Bodies().GetLinearDamping(id), c.linearDamping) << int(c.motionType);
        EXPECT_FLOAT_EQ(Bodies().GetAngularDamping(id), c.angularDamping) << int(c.motionType);
        EXPECT_FLOAT_EQ(Bodies().GetGravityFactor(id), c.gravityFactor) << int(c.motionType);
    }
}

TEST_F(PhysicsWorldTest, RotationIsNormalisedAndZeroMeansIdentity) {
    // A zero quaternion cannot be normalised, since that would divide by its length of 0, so it
    // has to be caught separately.
    const BodyID zero = world.AddBody(Static(ShapeDesc::Sphere(1.0f)), {1, 2, 3}, glm::quat(0, 0, 0, 0));
    glm::vec3 position;
    glm::quat rotation;
    world.GetBodyTransform(zero, position, rotation);
    EXPECT_EQ(position, glm::vec3(1, 2, 3));
    EXPECT_EQ(rotation, kIdentity);

    // Written w, x, y, z, this is y = 2, which normalises to y = 1: a half turn about the y axis.
    const BodyID scaled = world.AddBody(Static(ShapeDesc::Sphere(1.0f)), {}, glm::quat(0, 0, 2, 0));
    world.GetBodyTransform(scaled, position, rotation);
    EXPECT_NEAR(rotation.y, 1.0f, 1e-6f);
    EXPECT_NEAR(rotation.w, 0.0f, 1e-6f);
}

TEST_F(PhysicsWorldTest, AnIdThatNamesNoBodyReadsAsOriginAndIdentityAndIsIgnored) {
    const BodyID live = world.AddBody(Dynamic(ShapeDesc::Sphere(0.5f)), {0, 3, 0}, kIdentity);
    // The body is removed from the simulation first and destroyed second; after that its id is
    // dead.
    Bodies().RemoveBody(live);
    Bodies().DestroyBody(live);
    // Tries the invalid constant, an id that used to be live, a slot that was not handed out, and
    // the highest slot number.
    for (const BodyID id : {kInvalidBodyId, live, BodyID{12345}, BodyID{0x00FFFFFF}}) {
        glm::vec3 position(5.0f);
        glm::quat rotation(0.0f, 1.0f, 0.0f, 0.0f);
        world.GetBodyTransform(id, position, rotation);
        EXPECT_EQ(position, glm::vec3(0.0f)) << id;
        EXPECT_EQ(rotation, kIdentity) << id;
        // Every verb is a no-op for a dead id.
        Bodies().AddForce(id, {1, 1, 1});
        Bodies().AddImpulse(id, {1, 1, 1});
        Bodies().SetLinearVelocity(id, {1, 1, 1});
        Bodies().SetPositionAndRotation(id, {1, 1, 1}, kIdentity, EActivation::Activate);
        Bodies().SetUserData(id, 9);
        Bodies().RemoveBody(id);
        Bodies().DestroyBody(id);
        EXPECT_EQ(Bodies().GetLinearVelocity(id), glm::vec3(0.0f));
        EXPECT_EQ(Bodies().GetUserData(id), 0u);
    }
    // The freed slot is reused under a new id; the old id stays dead.
    const BodyID reused = world.AddBody(Dynamic(ShapeDesc::Sphere(0.5f)), {}, kIdentity);
    EXPECT_NE(reused, live);
    // The low 24 bits of an id are the slot and the bits above tell its successive users apart.
    // The slot matches here while the whole id differs, so a stale id cannot reach the new body.
    EXPECT_EQ(reused & 0xFFFFFFu, live & 0xFFFFFFu);
    EXPECT_FALSE(Bodies().IsValid(live));
}

// Each failure returns the invalid id; what differs is whether and how the reason is logged.
TEST_F(PhysicsWorldTest, ConvexHullFailuresAreLoggedWithTheIdOrTheReason) {
    BodyDesc desc = Dynamic(ShapeDesc{});
    // The hull id keeps its default, which the message prints as 4294967295.
    desc.shape.kind = 3;
    EXPECT_EQ(world.AddBody(desc, {}, kIdentity), kInvalidBodyId);
    EXPECT_TRUE(log.Has("AddBody: invalid convex hull id 4294967295"));

    // All four points have y = 0, so they can be stored as a hull but enclose no volume. The
    // failure shows only when a body is made from them.
    desc.shape.convexHullId = world.AddConvexHull({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}});
    EXPECT_EQ(world.AddBody(desc, {}, kIdentity), kInvalidBodyId);
    EXPECT_TRUE(log.Has("AddBody: convex hull creation failed: the points span no volume (they are coplanar or "
                        "collinear)"));

    desc.shape.kind = 7;
    // Drops the earlier messages so that an empty log proves the unknown kind was silent.
    log.Clear();
    EXPECT_EQ(world.AddBody(desc, {}, kIdentity), kInvalidBodyId);
    EXPECT_TRUE(log.Lines().empty());  // an unknown kind fails without a message

    // A size no shape can have, as a scene file may carry.
    EXPECT_EQ(world.AddBody(Dynamic(ShapeDesc::Box(1.0f, -2.0f, 1.0f)), {}, kIdentity), kInvalidBodyId);
    EXPECT_TRUE(log.Has("AddBody: invalid shape: box half extents (1, -2, 1) are not positive numbers"));
}

// The hull's points are centred on (3, 1, 1), away from their own origin. That separates the
// body's position from its centre of mass: the reported position must be the one given to AddBody.
TEST_F(PhysicsWorldTest, ConvexHullBodyWeighsItsVolumeAndKeepsItsPosition) {
    std::vector<glm::vec3> cube;
    for (float x : {2.0f, 4.0f}) {
        for (float y : {0.0f, 2.0f}) {
            for (float z : {0.0f, 2.0f}) {
                cube.emplace_back(x, y, z);
            }
        }
    }
    BodyDesc desc = Dynamic(ShapeDesc{});
    desc.shape.kind = 3;
    desc.shape.convexHullId = world.AddConvexHull(cube);
    // Without gravity the body stays still, so any drift comes from converting between the two
    // points.
    desc.gravityFactor = 0.0f;
    const glm::quat quarterTurn = glm::angleAxis(kPi / 2.0f, glm::vec3(0, 1, 0));
    const BodyID id = world.AddBody(desc, {1, 2, 3}, quarterTurn);
    ASSERT_NE(id, kInvalidBodyId);
    // A cube with edges of 2 has a volume of 8, so 8000 kg.
    EXPECT_NEAR(1.0f / Bodies().GetInverseMass(id), 8000.0f, 1.0f);
    Run(0.5f);
    glm::vec3 position;
    glm::quat rotation;
    world.GetBodyTransform(id, position, rotation);
    EXPECT_NEAR(glm::distance(position, glm::vec3(1, 2, 3)), 0.0f, 1e-4f);
    // The hull's points sit where the body's frame puts them.
    RayCastResult hit;
    // The quarter turn about y maps (x, z) to (z, -x), so the cube covers x from 0 to 2 and z from
    // -4 to -2. Adding (1, 2, 3) gives x 1 to 3, y 2 to 4 and z -1 to 1. The ray goes down through
    // the middle of that and meets the top at y = 4, after 6 of its 20 units.
    ASSERT_TRUE(world.GetPhysicsSystem()->GetNarrowPhaseQuery().CastRay({{2, 10, 0}, {0, -20, 0}}, hit));
    EXPECT_EQ(hit.bodyId, id);
    EXPECT_NEAR(hit.fraction * 20.0f, 10.0f - 4.0f, 1e-3f);
}

// A full table refuses a new body with the invalid id, and destroying one frees its place again.
TEST_F(PhysicsWorldTest, BodyTableHasItsMaximum) {
    PhysicsSettings small;
    small.maxBodies = 2;
    PhysicsWorld tiny;
    ASSERT_TRUE(tiny.Init(small));
    EXPECT_NE(tiny.AddBody(BodyDesc{}, {}, kIdentity), kInvalidBodyId);
    const BodyID second = tiny.AddBody(BodyDesc{}, {}, kIdentity);
    EXPECT_NE(second, kInvalidBodyId);
    EXPECT_EQ(tiny.AddBody(BodyDesc{}, {}, kIdentity), kInvalidBodyId);
    tiny.GetBodyInterface()->DestroyBody(second);
    EXPECT_NE(tiny.AddBody(BodyDesc{}, {}, kIdentity), kInvalidBodyId);
}

TEST_F(PhysicsWorldTest, ADroppedBoxFallsUnderGravityAndComesToRestOnTheFloor) {
    AddFloor();
    const BodyID box = world.AddBody(Dynamic(ShapeDesc::Box(0.5f, 0.5f, 0.5f)), {0, 5, 0}, kIdentity);
    // Its bottom falls 4.5 m: it touches after sqrt(2 * 4.5 / 9.81) = 0.958 s.
    Run(0.9f);
    const glm::vec3 falling = Bodies().GetPosition(box);
    // Free fall gives 5 - 3.97 = 1.03 after 0.9 s; the tolerance allows for stepping in whole
    // frames.
    EXPECT_NEAR(falling.y, 5.0f - 0.5f * 9.81f * 0.9f * 0.9f, 0.1f);
    EXPECT_GT(falling.y, 0.6f);
    Run(2.6f);  // 3.5 s in all: bounced (restitution 0.3) and settled
    const glm::vec3 resting = Bodies().GetPosition(box);
    EXPECT_NEAR(resting.y, 0.5f, 0.02f);
    EXPECT_NEAR(resting.x, 0.0f, 0.1f);
    EXPECT_LT(glm::length(Bodies().GetLinearVelocity(box)), 0.05f);
}

// Layer 4 ignores itself, while the other pairs listed collide. The pair of 4 and 8 is tried both
// ways round, so the rule has to be symmetric.
TEST_F(PhysicsWorldTest, ObjectLayersDecideWhatCollides) {
    struct Case {
        std::uint8_t floorLayer;
        std::uint8_t bodyLayer;
        bool collides;
    };
    const Case cases[] = {{4, 4, false}, {4, 0, true}, {4, 3, true}, {4, 5, true}, {4, 7, true},
                          {8, 4, true},  {4, 8, true}, {8, 8, true}, {2, 2, true}};
    for (const Case& c : cases) {
        // A new world for each pair, so that no earlier floor can stop the ball.
        PhysicsWorld layered;
        ASSERT_TRUE(layered.Init(PhysicsSettings{}));
        (void)layered.AddBody(Static(ShapeDesc::Box(5.0f, 0.5f, 5.0f), c.floorLayer), {0, -0.5f, 0}, kIdentity);
        const BodyID ball = layered.AddBody(Dynamic(ShapeDesc::Sphere(0.5f), c.bodyLayer), {0, 2, 0}, kIdentity);
        for (int i = 0; i < 60; ++i) {
            layered.GetPhysicsSystem()->Update(kStep, 1);
        }
        const float y = layered.GetBodyInterface()->GetPosition(ball).y;
        if (c.collides) {
            // A ball of radius 0.5 that is stopped stays near y = 0.5 or above. One that passes
            // through falls about 4.9 m in the second, to nearly -3, so the two limits are far
            // apart.
            EXPECT_GT(y, 0.3f) << int(c.floorLayer) << " vs " << int(c.bodyLayer);
        } else {
            EXPECT_LT(y, -1.0f) << int(c.floorLayer) << " vs " << int(c.bodyLayer);
        }
    }
}

// Both bodies are static and differ only in their layer, so the broad phase is chosen by object
// layer and not by motion type.
TEST_F(PhysicsWorldTest, BodiesOnTheNonMovingLayerAreInBroadPhaseZero) {
    const BodyID still = world.AddBody(Static(ShapeDesc::Sphere(1.0f), 5), {}, kIdentity);
    const BodyID moving = world.AddBody(Static(ShapeDesc::Sphere(1.0f), 0), {}, kIdentity);
    EXPECT_EQ(Bodies().GetBroadPhaseLayer(still), 0);
    EXPECT_EQ(Bodies().GetBroadPhaseLayer(moving), 1);
    EXPECT_EQ(Bodies().GetObjectLayer(still), 5);
}

TEST_F(PhysicsWorldTest, RayCastGivesTheDistanceToTheClosestBox) {
    const BodyID near = world.AddBody(Static(ShapeDesc::Box(1.0f, 1.0f, 1.0f)), {0, 0, 0}, kIdentity);
    (void)world.AddBody(Static(ShapeDesc::Box(1.0f, 1.0f, 1.0f)), {0, -5, 0}, kIdentity);
    const NarrowPhaseQuery& query = world.GetPhysicsSystem()->GetNarrowPhaseQuery();
    RayCastResult hit;
    // The second part of the ray is a displacement, not a unit direction, so a hit's fraction is a
    // share of its length of 100.
    ASSERT_TRUE(query.CastRay({{0.3f, 10, 0.2f}, {0, -100, 0}}, hit));
    EXPECT_EQ(hit.bodyId, near);
    // From y = 10 to the upper box's top at y = 1 is 9, a fraction of 0.09. The lower box is on
    // the same line but farther away.
    EXPECT_NEAR(hit.fraction * 100.0f, 9.0f, 1e-3f);
    RayCastResult miss;
    EXPECT_FALSE(query.CastRay({{5, 10, 0}, {0, -100, 0}}, miss));
    // A ray of zero length hits nothing, and a miss leaves the result's body id invalid.
    EXPECT_FALSE(query.CastRay({{0, 10, 0}, {0, 0, 0}}, miss));
    EXPECT_EQ(miss.bodyId, kInvalidBodyId);
}

TEST_F(PhysicsWorldTest, GravityComesFromTheWorldTimesTheBodysFactor) {
    BodyDesc desc = Dynamic(ShapeDesc::Sphere(0.5f));
    // Damping would slow the bodies and spoil the plain product of acceleration and time.
    desc.linearDamping = 0.0f;
    const BodyID full = world.AddBody(desc, {0, 0, 0}, kIdentity);
    desc.gravityFactor = 0.5f;
    const BodyID half = world.AddBody(desc, {10, 0, 0}, kIdentity);
    // Set after the bodies were added, so it must reach existing bodies too. One second at 4 m/s²
    // gives 4 m/s, and half of that for the factor of 0.5.
    world.SetGravity({0.0f, 0.0f, -4.0f});
    EXPECT_EQ(world.GetGravity(), glm::vec3(0.0f, 0.0f, -4.0f));
    Run(1.0f);
    EXPECT_NEAR(Bodies().GetLinearVelocity(full).z, -4.0f, 1e-3f);
    EXPECT_NEAR(Bodies().GetLinearVelocity(half).z, -2.0f, 1e-3f);
    EXPECT_NEAR(Bodies().GetLinearVelocity(full).y, 0.0f, 1e-6f);
}

TEST_F(PhysicsWorldTest, VelocitiesAreCapped) {
    BodyDesc desc = Dynamic(ShapeDesc::Sphere(0.5f));
    desc.gravityFactor = 0.0f;
    const BodyID id = world.AddBody(desc, {}, kIdentity);
    Bodies().SetLinearVelocity(id, {0.0f, 0.0f, 900.0f});
    // The cap applies as soon as a velocity is set, without waiting for a step.
    EXPECT_NEAR(Bodies().GetLinearVelocity(id).z, 500.0f, 1e-3f);
    // The sphere weighs about 524 kg, so this impulse alone would give it nearly 2 million m/s.
    // The limit is then checked on the whole vector, because the body already moves along z.
    Bodies().AddImpulse(id, {0.0f, 1e9f, 0.0f});
    Run(kStep);
    EXPECT_LE(glm::length(Bodies().GetLinearVelocity(id)), 500.0f * 1.0001f);
}

TEST_F(PhysicsWorldTest, TheSameSceneSteppedTwiceGivesTheSamePositions) {
    // Builds a new world on each call, so nothing but the scene itself can affect the outcome.
    const auto simulate = [] {
        PhysicsWorld run;
        EXPECT_TRUE(run.Init(PhysicsSettings{}));
        (void)run.AddBody(Static(ShapeDesc::Box(20.0f, 0.5f, 20.0f)), {0, -0.5f, 0}, kIdentity);
        std::vector<BodyID> ids;
        for (int i = 0; i < 6; ++i) {
            const ShapeDesc shape = i % 2 == 0 ? ShapeDesc::Box(0.4f, 0.3f, 0.5f) : ShapeDesc::Sphere(0.35f);
            // Each body starts 0.9 above the last with a small sideways shift and a tilt, so they
            // collide and tumble instead of stacking neatly, which exercises the contact solving.
            ids.push_back(run.AddBody(Dynamic(shape), {0.13f * i, 1.0f + 0.9f * i, -0.07f * i},
                                      glm::angleAxis(0.3f * i, glm::normalize(glm::vec3(1, 2, 3)))));
        }
        for (int i = 0; i < 240; ++i) {
            run.GetPhysicsSystem()->Update(kStep, 1);
        }
        std::vector<float> poses;
        for (const BodyID id : ids) {
            glm::vec3 p;
            glm::quat q;
            run.GetBodyTransform(id, p, q);
            // Seven floats per body, so first[1] below is the first body's height, which started
            // at 1.0.
            poses.insert(poses.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
        }
        return poses;
    };
    const std::vector<float> first = simulate();
    const std::vector<float> second = simulate();
    EXPECT_EQ(first, second);  // bit for bit
    EXPECT_NE(first[1], 1.0f);  // they did move
}

// The statistics count the simulation's bodies, the moving ones and the
// touching pairs after the last update, and time that update; all zero
// before Init and after Shutdown.
TEST_F(PhysicsWorldTest, StatsCountBodiesContactsAndTimeTheLastStep) {
    EXPECT_EQ(world.GetStats().bodies, 0u);
    EXPECT_EQ(world.GetStats().lastStepMs, 0.0);
    AddFloor();
    // Starts with its bottom exactly on the floor, so it is in contact from the beginning.
    ASSERT_NE(world.AddBody(Dynamic(ShapeDesc::Box(0.5f, 0.5f, 0.5f)), {0.0f, 0.5f, 0.0f}, kIdentity), kInvalidBodyId);
    // High enough to stay clear of everything: in the half second simulated it falls only about
    // 1.2 m.
    ASSERT_NE(world.AddBody(Dynamic(ShapeDesc::Sphere(0.5f)), {5.0f, 100.0f, 0.0f}, kIdentity), kInvalidBodyId);
    EXPECT_EQ(world.GetStats().contacts, 0u);  // no update yet
    for (int i = 0; i < 30; ++i) {
        // Goes through the world's own Step, whereas the fixture's Run updates the simulation
        // directly.
        world.Step(kStep);
    }
    const PhysicsStats stats = world.GetStats();
    EXPECT_EQ(stats.bodies, 3u);
    EXPECT_EQ(stats.activeBodies, 2u);  // the floor is static; the sphere is still falling
    EXPECT_EQ(stats.contacts, 1u);      // the box on the floor
    EXPECT_GT(stats.lastStepMs, 0.0);
    EXPECT_LT(stats.lastStepMs, 10000.0);

    world.Shutdown();
    EXPECT_EQ(world.GetStats().bodies, 0u);
    EXPECT_EQ(world.GetStats().lastStepMs, 0.0);
}

}  // namespace
}  // namespace kavo::physics
