/*
 * Checks the defaults of a rigid body and its shape description, and that the listed physics types
 * pass MakeComponentInfo at compile time.
 */
#include "engine/core/components/physics_components.h"

#include <gtest/gtest.h>

#include "engine/core/ecs/component_info.h"

namespace kavo::core {
namespace {

[[maybe_unused]] void CheckStorable() {
    (void)MakeComponentInfo<RigidBody>();
    (void)MakeComponentInfo<FractureDebris>();
}

TEST(PhysicsComponentsTest, DefaultRigidBodyIsADynamicHalfMetreSphereWithoutBody) {
    const RigidBody body;
    // Both ids start at -1, so 0 stays free to be a real one.
    EXPECT_EQ(body.bodyId, -1);
    EXPECT_EQ(body.motionType, 2);
    EXPECT_EQ(body.shape.kind, 0);
    EXPECT_EQ(body.shape.radius, 0.5f);
    EXPECT_EQ(body.shape.convexHullId, -1);
    EXPECT_EQ(body.layer, 0);
    EXPECT_EQ(body.mass, 1.0f);
    EXPECT_FALSE(body.isTrigger);
    // Sets kind, radius and three extents only; halfHeight is left to its default.
    const physics::ShapeDesc box{1, 0.5f, {1.0f, 2.0f, 3.0f}};
    EXPECT_EQ(box.halfHeight, 1.0f);  // other kinds keep their defaults
}

}  // namespace
}  // namespace kavo::core
