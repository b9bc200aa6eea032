// Non-finite numbers never reach the simulation: each refused call warns once
// and leaves the body as it was.
#include "engine/physics/bodies/body_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/physics/physics_world.h"
#include "tests/common/log_capture.h"

namespace kavo::physics {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

// Counts only warnings of the "Physics" category, so lines that other categories log during a call
// cannot upset the expected count of one.
std::size_t CountWarnings(const test::LogCapture& log) {
    std::size_t n = 0;
    for (const auto& line : log.Lines()) {
        n += line.level == core::LogLevel::Warning && line.category == "Physics" ? 1 : 0;
    }
    return n;
}

TEST(BodyInterfaceFiniteTest, CreationRefusesNonFinitePoseOrVelocity) {
    test::LogCapture log;
    PhysicsWorld world;
    ASSERT_TRUE(world.Init(PhysicsSettings{}));
    BodyInterface& bodies = *world.GetBodyInterface();
    const ShapeResult sphere = CreateSphereShape(0.5f);
    ASSERT_TRUE(sphere.IsValid());

    // Each entry spoils a single component and leaves the rest at their defaults, so a finiteness
    // check that left out that field would fail exactly one case. NaN and both signs of infinity
    // appear.
    const std::function<void(BodyCreationSettings&)> cases[] = {
        [](BodyCreationSettings& s) { s.position.x = kNaN; },
        [](BodyCreationSettings& s) { s.position.z = -kInf; },
        [](BodyCreationSettings& s) { s.rotation.w = kNaN; },
        [](BodyCreationSettings& s) { s.linearVelocity.y = kInf; },
        [](BodyCreationSettings& s) { s.angularVelocity.x = kNaN; },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Without this, warnings from earlier cases would add up and the count of one would hold
        // only for the first.
        log.Clear();
        BodyCreationSettings settings;
        settings.shape = sphere.shape;
        cases[i](settings);
        EXPECT_EQ(bodies.CreateAndAddBody(settings, EActivation::Activate), kInvalidBodyId) << "case " << i;
        EXPECT_EQ(CountWarnings(log), 1u) << "case " << i;
        EXPECT_TRUE(log.Has("CreateAndAddBody: refused a body whose position, rotation or velocity is not finite"));
    }
    // Read before the valid body below is made: a refused call must return the invalid id and also
    // leave no body behind in the world.
    EXPECT_EQ(world.GetStats().bodies, 0u);

    // The same description with finite numbers is made.
    BodyCreationSettings settings;
    settings.shape = sphere.shape;
    // A coordinate of a million is unusual but finite, so it must pass: the check is about
    // finiteness, not about range.
    settings.position = glm::vec3(1e6f, -3.0f, 2.0f);
    EXPECT_NE(bodies.CreateAndAddBody(settings, EActivation::Activate), kInvalidBodyId);
}

TEST(BodyInterfaceFiniteTest, NonFiniteMotionIsIgnoredWithOneWarningEach) {
    test::LogCapture log;
    PhysicsWorld world;
    ASSERT_TRUE(world.Init(PhysicsSettings{}));
    BodyInterface& bodies = *world.GetBodyInterface();
    BodyDesc desc;
    desc.shape = ShapeDesc::Sphere(0.5f);
    const BodyID id = world.AddBody(desc, glm::vec3(0.0f, 5.0f, 0.0f), kIdentity);
    ASSERT_NE(id, kInvalidBodyId);
    // A distinct, non-zero velocity makes the later comparisons meaningful: a refused call that
    // reset the motion to zero would be noticed.
    bodies.SetLinearVelocity(id, glm::vec3(1.0f, 2.0f, 3.0f));

    struct Case {
        const char* line;
        std::function<void()> call;
    };
    // The infinity in the second case sits in w, as this quaternion constructor takes w first.
    // That case has a valid position, so the rotation alone must be enough to refuse the whole
    // call.
    const Case cases[] = {
        {"SetPositionAndRotation: ignored a non-finite position or rotation",
         [&] { bodies.SetPositionAndRotation(id, glm::vec3(kNaN, 0.0f, 0.0f), kIdentity, EActivation::Activate); }},
        {"SetPositionAndRotation: ignored a non-finite position or rotation",
         [&] { bodies.SetPositionAndRotation(id, glm::vec3(0.0f), glm::quat(kInf, 0.0f, 0.0f, 0.0f), EActivation::Activate); }},
        {"SetLinearVelocity: ignored a non-finite velocity", [&] { bodies.SetLinearVelocity(id, glm::vec3(0.0f, kInf, 0.0f)); }},
        {"AddForce: ignored a non-finite force", [&] { bodies.AddForce(id, glm::vec3(0.0f, 0.0f, kNaN)); }},
        {"AddImpulse: ignored a non-finite impulse", [&] { bodies.AddImpulse(id, glm::vec3(-kInf, 0.0f, 0.0f)); }},
    };
    for (const Case& c : cases) {
        log.Clear();
        c.call();
        EXPECT_EQ(CountWarnings(log), 1u) << c.line;
        EXPECT_TRUE(log.Has(c.line)) << c.line;
        // Exact equality is right here because no step runs inside the loop: the pose and velocity
        // must still be the very values stored above, with neither half of a refused pose applied.
        EXPECT_EQ(bodies.GetPosition(id), glm::vec3(0.0f, 5.0f, 0.0f)) << c.line;
        EXPECT_EQ(bodies.GetRotation(id), kIdentity) << c.line;
        EXPECT_EQ(bodies.GetLinearVelocity(id), glm::vec3(1.0f, 2.0f, 3.0f)) << c.line;
    }
    // The simulation still steps to finite values.
    world.Step(1.0f / 60.0f);
    // One step at 1 m/s along x moves the body by roughly 1/60 m, so a positive x shows that the
    // velocity set before the refused calls survived and still drives the body.
    const glm::vec3 p = bodies.GetPosition(id);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_GT(p.x, 0.0f);
}

}  // namespace
}  // namespace kavo::physics
