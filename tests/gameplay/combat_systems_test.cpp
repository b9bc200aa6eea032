// The projectile flight and expiry, the status effect's ticks and expiry,
// and the knock-back slide and stun.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/gameplay/knockback_system.h"
#include "engine/gameplay/projectile_system.h"
#include "engine/gameplay/status_effect_system.h"
#include "tests/common/placed_entity.h"

namespace kavo::gameplay {
namespace {

// Puts components on entities in a small World, steps one system's tick by hand and checks what it
// wrote or removed. Expiry either destroys the entity or takes the component off, so the while
// loops test for that before each pass and carry a step cap, which turns a missing expiry into a
// failure instead of a hang. Projectiles step at 1/60 s, where float rounding can shift the last
// step by one. The status and knock-back loops use quarter seconds, which floats hold exactly, and
// can compare with equality.
constexpr double kStep = 1.0 / 60.0;

// The projectile needs a Transform beside it, since the system moves and turns the entity through
// that; the position defaults to the origin, so later positions read as distance flown.
EntityID AddProjectile(core::World& world, const core::Projectile& projectile, glm::vec3 position = {}) {
    const EntityID id = kavo::test::AddEntityAt(world, position);
    world.AddComponent(id, projectile);
    return id;
}

TEST(ProjectileSystemTest, BallisticFallsFacesItsVelocityAndDiesAtItsLifetimeBeforeMoving) {
    core::World world;
    const auto system = MakeProjectileSystem();
    EXPECT_EQ(system.order, 55);
    core::Projectile projectile;
    projectile.velocity = {10.0f, 0.0f, 0.0f};
    projectile.gravity = -9.81f;
    projectile.lifetime = 1.0f;
    // Far beyond the 10 m flown in one second, so that only the lifetime can end this flight.
    projectile.maxDistance = 1000.0f;
    const EntityID id = AddProjectile(world, projectile);
    Transform last;
    float age = 0.0f;
    int steps = 0;
    while (world.IsAlive(id) && steps < 100) {
        // Copied before the tick because the entity is gone after the final one. When the loop
        // ends, last and age hold the state just before the destroying step.
        last = *world.GetComponent<Transform>(id);
        const core::Projectile before = *world.GetComponent<core::Projectile>(id);
        age = before.age;
        system.tick(world, kStep);
        ++steps;
        if (world.IsAlive(id)) {
            const core::Projectile& now = *world.GetComponent<core::Projectile>(id);
            // Local +Z is the projectile's forward axis, and a dot product of 1 means it points
            // along the velocity after this step's gravity.
            const glm::vec3 forward = world.GetComponent<Transform>(id)->rotation * glm::vec3(0.0f, 0.0f, 1.0f);
            EXPECT_NEAR(glm::dot(forward, glm::normalize(now.velocity)), 1.0f, 1e-5f) << steps;
        }
    }
    // Destroyed in the step whose age reaches 1 s, without moving in it.
    EXPECT_LT(age + static_cast<float>(kStep) - 1.0f, static_cast<float>(kStep));
    // With the check above, this brackets the last stored age: it was still below 1 s, and one
    // more step reaches 1 s.
    EXPECT_GE(age + static_cast<float>(kStep), 1.0f);
    EXPECT_TRUE(steps == 60 || steps == 61) << steps;
    const float fallen = -last.position.y;
    const float k = static_cast<float>(steps - 1);  // moving steps
    // Gravity changes the velocity before the velocity moves the position, so moving step n falls
    // n x 9.81 / 3600. For k = 59 the sum is 1770 x 0.002725 = 4.82 m; moving first would give
    // 1711 x 0.002725 = 4.66 m.
    EXPECT_NEAR(fallen, 9.81f / 3600.0f * k * (k + 1.0f) / 2.0f, 1e-3f);
    EXPECT_NEAR(fallen, 4.9f, 0.1f);  // about 4.8 m by the 60th step, 4.99 m if float ages need a 61st
    EXPECT_NEAR(last.position.x, 10.0f * k / 60.0f, 1e-3f);
}

TEST(ProjectileSystemTest, ExpiresByRangeKindAndInactivity) {
    struct Case {
        const char* what;
        std::uint8_t kind;
        bool active;
        float maxDistance;
        int stepsAlive;  // steps after which it still lives
    };
    const Case cases[] = {
        {"kind 1 goes at its first step", 1, true, 1000.0f, 0},
        {"an inactive one goes at once", 0, false, 1000.0f, 0},
        {"range 5 at 10 m/s lives 30 steps, then one more to see it", 0, true, 5.0f, 30},
        {"a homing one has the same range rule", 2, true, 5.0f, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core::World world;
        core::Projectile projectile;
        projectile.kind = c.kind;
        projectile.active = c.active;
        projectile.velocity = {10.0f, 0.0f, 0.0f};
        // Longer than the 100 steps the loop allows, so the lifetime plays no part in these rows.
        projectile.lifetime = 100.0f;
        projectile.maxDistance = c.maxDistance;
        const EntityID id = AddProjectile(world, projectile);
        const auto system = MakeProjectileSystem();
        int alive = 0;
        while (world.IsAlive(id) && alive < 100) {
            // Read before the tick, since the component goes with the entity. Each step adds 10 /
            // 60 = 1/6 m, and the range is judged on the distance already covered, so the step
            // that sees 5 m is the one after the step that reached it.
            const float travelled = world.GetComponent<core::Projectile>(id)->distanceTravelled;
            system.tick(world, kStep);
            if (world.IsAlive(id)) {
                ++alive;
            } else if (c.maxDistance < 100.0f) {
                // Only the rows with range 5 get here; the other two die at distance 0 for reasons
                // of their own.
                EXPECT_GE(travelled, c.maxDistance);
            }
        }
        // Float sums of 1/6 may land a hair short of 5 after 30 steps.
        EXPECT_TRUE(alive == c.stepsAlive || alive == c.stepsAlive + 1) << alive;
    }
}

TEST(ProjectileSystemTest, HomingTurnsByItsWeightAndKeepsItsSpeed) {
    struct Case {
        const char* what;
        float turnRate;
        glm::vec3 velocity;
        glm::vec3 targetAt;
        bool hasTarget;
        glm::vec3 expectedDirection;
    };
    const float inf = std::numeric_limits<float>::infinity();
    (void)inf;
    // The turning rows fit a weight of rate times step, capped at 1: 60 / 60 = 1 points straight
    // at the target, while 6000 / 60 = 100 would swing far past it without the cap.
    const Case cases[] = {
        {"turn rate 0 flies straight", 0.0f, {10, 0, 0}, {0, 0, 10}, true, {1, 0, 0}},
        {"turn rate 60 at 60 Hz points at the target", 60.0f, {10, 0, 0}, {0, 0, 10}, true, {0, 0, 1}},
        {"a larger rate does not overshoot", 6000.0f, {10, 0, 0}, {0, 0, 10}, true, {0, 0, 1}},
        {"no target flies straight", 60.0f, {10, 0, 0}, {0, 0, 10}, false, {1, 0, 0}},
        {"target on its own position flies straight", 60.0f, {10, 0, 0}, {0, 0, 0}, true, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core::World world;
        // Made for every row, even the one without a target, so that the rows differ in the
        // projectile's fields and not in the world. In the last row it sits on the projectile
        // itself, where the direction has no length and cannot be normalized.
        const EntityID target = kavo::test::AddEntityAt(world, c.targetAt);
        core::Projectile projectile;
        projectile.kind = 2;
        projectile.velocity = c.velocity;
        projectile.homingRate = c.turnRate;
        projectile.lifetime = 10.0f;
        projectile.maxDistance = 100.0f;
        projectile.gravity = -9.81f;  // ignored by homing
        projectile.target = c.hasTarget ? target : EntityID{};
        const EntityID id = AddProjectile(world, projectile);
        MakeProjectileSystem().tick(world, kStep);
        const core::Projectile& now = *world.GetComponent<core::Projectile>(id);
        EXPECT_NEAR(glm::length(now.velocity), glm::length(c.velocity), 1e-4f);
        const glm::vec3 direction = glm::normalize(now.velocity);
        EXPECT_NEAR(direction.x, c.expectedDirection.x, 1e-5f);
        // Also shows that gravity is left out: one step of it would add -0.16 m/s, or about -0.016
        // in the direction.
        EXPECT_NEAR(direction.y, c.expectedDirection.y, 1e-5f);
        EXPECT_NEAR(direction.z, c.expectedDirection.z, 1e-5f);
        EXPECT_NEAR(now.distanceTravelled, glm::length(c.velocity) / 60.0f, 1e-5f);
        // A homing projectile keeps its rotation even when its velocity turns, unlike the
        // ballistic kind, which faces where it flies.
        EXPECT_EQ(world.GetComponent<Transform>(id)->rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    }
}

TEST(ProjectileSystemTest, ZeroSpeedHomingStaysFinite) {
    core::World world;
    const EntityID target = kavo::test::AddEntityAt(world, {0.0f, 0.0f, 5.0f});
    core::Projectile projectile;
    // Velocity stays at its default of zero, so normalizing it would divide zero by zero.
    projectile.kind = 2;
    projectile.homingRate = 30.0f;
    projectile.lifetime = 10.0f;
    projectile.maxDistance = 100.0f;
    projectile.target = target;
    const EntityID id = AddProjectile(world, projectile);
    MakeProjectileSystem().tick(world, kStep);
    // Equality is enough to catch a NaN, which compares unequal to everything, itself included.
    EXPECT_EQ(world.GetComponent<core::Projectile>(id)->velocity, glm::vec3(0.0f));
    EXPECT_EQ(world.GetComponent<Transform>(id)->position, glm::vec3(0.0f));
}

TEST(StatusEffectSystemTest, TicksEveryIntervalAndExpiresWithoutATick) {
    core::World world;
    const auto system = MakeStatusEffectSystem();
    EXPECT_EQ(system.order, 70);
    core::StatusEffect effect;
    effect.damagePerSecond = 10.0f;
    effect.tickInterval = 0.5f;
    effect.duration = 2.0f;
    const EntityID id = world.CreateEntity();
    world.AddComponent(id, core::Character{});
    world.AddComponent(id, effect);
    const EntityID bare = world.CreateEntity();  // no Character: ticks without effect
    world.AddComponent(bare, effect);
    // Quarter-second steps keep the sums exact.
    const float health[] = {100, 95, 95, 90, 90, 85, 85, 85};
    // A tick falls on every second step and costs 10 x 0.5 = 5 health. The eighth step reaches
    // both the 2 s duration and a fourth tick; expiry wins, so health stays at 85 and does not
    // drop to 80.
    for (int step = 0; step < 8; ++step) {
        system.tick(world, 0.25);
        EXPECT_EQ(world.GetComponent<core::Character>(id)->health, health[step]) << step;
        EXPECT_EQ(world.HasComponent<core::StatusEffect>(id), step < 7) << step;
        EXPECT_EQ(world.HasComponent<core::StatusEffect>(bare), step < 7) << step;
    }
}

TEST(StatusEffectSystemTest, BoundsTheTicksOfOneStep) {
    struct Case {
        const char* what;
        float interval;
        float expectedHealth;
    };
    const Case cases[] = {
        // 1e-20 never changes the accumulator: 1000 ticks, then the rest is dropped.
        {"an interval too small to count down", 1e-20f, 100.0f - 1000.0f * 1e-20f * 1e20f},
        {"no interval deals nothing", 0.0f, 100.0f},
        {"a negative interval deals nothing", -1.0f, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core::World world;
        core::StatusEffect effect;
        // With an interval of 1e-20 each tick costs 1 health, so the tick limit can be read off
        // the result: 100 - 1000 = -900. Health is not held at zero here.
        effect.damagePerSecond = 1e20f;
        effect.tickInterval = c.interval;
        effect.duration = 10.0f;
        const EntityID id = world.CreateEntity();
        world.AddComponent(id, core::Character{});
        world.AddComponent(id, effect);
        MakeStatusEffectSystem().tick(world, kStep);
        EXPECT_NEAR(world.GetComponent<core::Character>(id)->health, c.expectedHealth, 1e-2f);
        if (c.interval > 0.0f) {
            // Zero means the unused time is not carried over, or the next step would begin with a
            // backlog of ticks.
            EXPECT_EQ(world.GetComponent<core::StatusEffect>(id)->tickAccumulator, 0.0f);
        }
    }
}

TEST(KnockbackSystemTest, SlidesSlowsAndIsRemovedOnceSlowAndNotStunned) {
    struct Case {
        const char* what;
        bool stunned;
        float stunDuration;
        int removedAfterStep;  // 1-based step after which Knockback is gone
    };
    const Case cases[] = {
        {"stops after 0.5 s, removed the step after", false, 0.0f, 3},
        {"a 1.5 s stun keeps it", true, 1.5f, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core::World world;
        const auto system = MakeKnockbackSystem();
        EXPECT_EQ(system.order, 71);
        core::Knockback knockback;
        // Slowing by 10 x 0.25 = 2.5 a step takes the speed from 5 to 2.5 to 0. Each step moves at
        // the speed it began with, before slowing.
        knockback.velocity = {5.0f, 0.0f, 0.0f};
        knockback.deceleration = 10.0f;
        knockback.stunned = c.stunned;
        knockback.stunDuration = c.stunDuration;
        const EntityID id = world.CreateEntity();
        world.AddComponent(id, Transform{});
        world.AddComponent(id, knockback);
        int step = 0;
        while (world.HasComponent<core::Knockback>(id) && step < 20) {
            system.tick(world, 0.25);
            ++step;
            // In both rows the speed reaches zero in step 2 with the component still in place; an
            // unstunned entity loses it one step later.
            if (step == 2) {
                EXPECT_EQ(world.GetComponent<core::Knockback>(id)->velocity, glm::vec3(0.0f));
            }
        }
        // The stun row ends at step 6 because 6 x 0.25 = 1.5 s: the component goes in the same
        // step in which the stun runs out.
        EXPECT_EQ(step, c.removedAfterStep);
        // 5 x 0.25 + 2.5 x 0.25, then at rest.
        EXPECT_EQ(world.GetComponent<Transform>(id)->position, glm::vec3(1.875f, 0.0f, 0.0f));
    }
}

}  // namespace
}  // namespace kavo::gameplay
