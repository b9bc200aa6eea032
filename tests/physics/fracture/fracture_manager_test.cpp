// Debris generation: each pattern's layout, the draw order of the seeded
// generator and the result's bookkeeping.
#include "engine/physics/fracture/fracture_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/physics/world_bounds.h"

namespace kavo::physics {
namespace {

// Breaks a box spanning -1 to 1 on each axis, with a fixed mass of 2.5 and an upward normal. The
// manager is new on each call, so no generator state carries over and two calls with equal
// arguments can be compared directly.
FractureResult Generate(std::uint8_t pattern, std::uint32_t count, float strength = 4.0f,
                        const glm::vec3& impact = glm::vec3(0.0f)) {
    FractureManager manager;
    FractureRequest request;
    request.pattern = pattern;
    request.count = count;
    request.fragmentMass = 2.5f;
    request.launchStrength = strength;
    return manager.GenerateDebris(request, glm::vec3(0.0f), glm::vec3(1.0f), impact, glm::vec3(0.0f, 1.0f, 0.0f));
}

// Compares floats exactly, because a seeded run must repeat bit for bit. The size check comes
// first so that the loop can index both vectors with one counter. Total mass and impact data are
// not compared.
bool SameFragments(const FractureResult& a, const FractureResult& b) {
    if (a.fragments.size() != b.fragments.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.fragments.size(); ++i) {
        const FractureFragment& x = a.fragments[i];
        const FractureFragment& y = b.fragments[i];
        if (x.position != y.position || x.halfExtents != y.halfExtents || x.velocity != y.velocity || x.mass != y.mass) {
            return false;
        }
    }
    return true;
}

TEST(FractureManagerTest, ScatterMatchesAnIndependentTwisterAndRepeats) {
    // The first fragments of seed 1337, 24 fragments, a unit box hit at its
    // centre with strength 4: computed outside the engine with the standard
    // MT19937 seeding, the z, y, x draw order and 24-bit unit draws.
    struct Pinned {
        // One `half` is enough because fragments of this pattern are cubes; the loop below checks
        // y and z against x.
        float x, y, z, half, vx, vy, vz;
    };
    const Pinned pinned[] = {
        {-0.682632089f, 0.121059418f, -0.475950718f, 0.252228409f, -2.52658916f, 1.64807069f, -1.76161063f},
        {-0.932057261f, -0.0813663006f, 0.0861612558f, 0.274779201f, -2.91806245f, 0.945260406f, 0.269751549f},
        {-0.476114154f, 0.184226036f, 0.0367856026f, 0.277696788f, -5.49225664f, 3.32515574f, 0.424343556f},
    };
    const FractureResult result = Generate(0, 24);
    // A fatal assertion, since the loops that follow index into the fragments.
    ASSERT_EQ(result.fragments.size(), 24u);
    for (std::size_t i = 0; i < std::size(pinned); ++i) {
        const FractureFragment& f = result.fragments[i];
        const Pinned& p = pinned[i];
        // Positions are exact in float (draw x 2 - 1), so they pin every bit
        // of the unit draw; sizes and speeds pass through cbrt and sqrt.
        EXPECT_EQ(f.position.x, p.x) << i;
        EXPECT_EQ(f.position.y, p.y) << i;
        EXPECT_EQ(f.position.z, p.z) << i;
        EXPECT_NEAR(f.halfExtents.x, p.half, 1e-6f) << i;
        EXPECT_EQ(f.halfExtents.x, f.halfExtents.y);
        EXPECT_EQ(f.halfExtents.x, f.halfExtents.z);
        EXPECT_NEAR(f.velocity.x, p.vx, 1e-5f) << i;
        EXPECT_NEAR(f.velocity.y, p.vy, 1e-5f) << i;
        EXPECT_NEAR(f.velocity.z, p.vz, 1e-5f) << i;
    }

    // Sizes shrink with the cube root of the count: cbrt(24) is about 2.884, so half extents lie
    // between 0.208 and 0.416. The pinned 0.2522 falls inside. Lower bounds are inclusive and
    // upper bounds exclusive because a unit draw can be 0 but not 1.
    const float root = std::cbrt(24.0f);
    for (const FractureFragment& f : result.fragments) {
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_GE(f.position[axis], -1.0f);
            EXPECT_LT(f.position[axis], 1.0f);
            EXPECT_GE(f.halfExtents[axis], 0.6f / root);
            EXPECT_LT(f.halfExtents[axis], 1.2f / root);
        }
        // Away from the impact point at speed 4 k (k in [0.5, 1.5)), plus the 0.3 s lift.
        const glm::vec3 launch = f.velocity - glm::vec3(0.0f, 1.2f, 0.0f);
        // Recovers the random speed factor by undoing the launch. For the first pinned fragment
        // the velocity without lift is (-2.527, 0.448, -1.762), of length 3.11, which gives k =
        // 0.78.
        const float k = std::sqrt(launch.x * launch.x + launch.y * launch.y + launch.z * launch.z) / 4.0f;
        // The slack covers rounding: taking off the lift and the square root can put a factor
        // drawn at 0.5 slightly below it.
        EXPECT_GE(k, 0.5f - 1e-5f);
        EXPECT_LT(k, 1.5f);
        // The impact is at the origin, so the position is itself the offset from the impact and
        // only needs normalising.
        const glm::vec3 dir = f.position / std::sqrt(f.position.x * f.position.x + f.position.y * f.position.y +
                                                    f.position.z * f.position.z);
        EXPECT_NEAR(f.velocity.y, dir.y * 4.0f * k + 1.2f, 1e-5f);
        EXPECT_NEAR(f.velocity.x, dir.x * 4.0f * k, 1e-5f);
        EXPECT_EQ(f.mass, 2.5f);
    }
    EXPECT_TRUE(SameFragments(result, Generate(0, 24)));
    // 24 fragments of 2.5 each.
    EXPECT_FLOAT_EQ(result.totalMass, 60.0f);
}

// Patterns 1 and 3 share one grid layout, but pattern 3 makes two fragments for each one
// requested. The grid has as many cells per axis as it takes to hold the fragments, and is left
// partly empty when they run out.
TEST(FractureManagerTest, GridFillsCellsInOrderAndStopsAtTheTarget) {
    struct Case {
        std::uint8_t pattern;
        std::uint32_t count;
        std::size_t fragments;
        std::uint32_t cells;  // per axis
    };
    // For count 10, pattern 1 needs 10 cells: 2 per axis give only 8, so it takes 3 per axis and
    // fills 10 of 27. Pattern 3 doubles 10 to 20, which still fits in 27. Counts of 8 and 1 fill
    // their grids exactly.
    const Case cases[] = {{1, 10, 10, 3}, {3, 10, 20, 3}, {1, 8, 8, 2}, {3, 4, 8, 2}, {1, 1, 1, 1}};
    for (const Case& c : cases) {
        const FractureResult result = Generate(c.pattern, c.count);
        ASSERT_EQ(result.fragments.size(), c.fragments) << int(c.pattern) << " " << c.count;
        // The box is 2 wide, so 3 cells per axis are 0.667 wide each.
        const float cell = 2.0f / static_cast<float>(c.cells);
        for (std::size_t n = 0; n < result.fragments.size(); ++n) {
            const FractureFragment& f = result.fragments[n];
            // Turns the fragment's index back into its cell, with x changing slowest and z
            // fastest. With 3 cells per axis, n = 10 gives i = 1, j = 0, k = 1.
            const std::size_t i = n / (c.cells * c.cells);
            const std::size_t j = n / c.cells % c.cells;
            const std::size_t k = n % c.cells;
            const glm::vec3 expected((static_cast<float>(i) + 0.5f) * cell - 1.0f,
                                     (static_cast<float>(j) + 0.5f) * cell - 1.0f,
                                     (static_cast<float>(k) + 0.5f) * cell - 1.0f);
            EXPECT_EQ(f.position, expected) << n;
            // A half extent of 0.45 cells makes a fragment 0.9 cells wide, which leaves a gap of a
            // tenth of a cell between neighbours.
            EXPECT_FLOAT_EQ(f.halfExtents.x, cell * 0.45f);
            // Away from the centre, at 0.3 to 1.0 times the strength.
            const glm::vec3 q = expected + glm::vec3(0.001f);
            const float speed = std::sqrt(f.velocity.x * f.velocity.x + f.velocity.y * f.velocity.y +
                                          f.velocity.z * f.velocity.z);
            // A positive dot product means the fragment moves outward. Fragment 13 of a 3-cell
            // grid sits at the origin, where its position gives no direction; the 0.001 offset in
            // q gives it one to be measured against.
            EXPECT_GT(f.velocity.x * q.x + f.velocity.y * q.y + f.velocity.z * q.z, 0.0f);
            EXPECT_GE(speed, 4.0f * 0.3f - 1e-5f);
            EXPECT_LT(speed, 4.0f);
        }
    }
}

// Uses an impact away from the box centre, so a ring placed around the centre instead would fail
// the offset checks.
TEST(FractureManagerTest, RingPlacesFragmentsAtTheTruncatedAnglesAroundTheImpact) {
    const glm::vec3 impact(0.5f, 0.25f, -0.5f);
    const FractureResult result = Generate(2, 4, 3.0f, impact);
    ASSERT_EQ(result.fragments.size(), 4u);
    // Multiples of 3.14155 / 2, slightly short of a right angle. The velocity checks can tell the
    // difference: at i = 2 the angle is about 4.3e-5 short of pi, which moves velocity.z by at
    // least 6e-5, more than the 1e-5 tolerance.
    const float angles[] = {0.0f, 1.570775f, 3.14155f, 4.712325f};
    // Half the length of the half extents (1, 1, 1), about 0.866.
    const float radius = std::sqrt(3.0f) * 0.5f;
    for (std::size_t i = 0; i < 4; ++i) {
        const FractureFragment& f = result.fragments[i];
        // The upward speed is half the strength times the random factor, so dividing by 1.5 gives
        // the factor that the x and z checks then reuse.
        const float k = f.velocity.y / (0.5f * 3.0f);
        EXPECT_GE(k, 0.5f);
        EXPECT_LT(k, 1.5f);
        EXPECT_NEAR(f.velocity.x, 3.0f * std::cos(angles[i]) * k, 1e-5f) << i;
        EXPECT_NEAR(f.velocity.z, 3.0f * std::sin(angles[i]) * k, 1e-5f) << i;
        // Within half to all of the ring radius from the impact, along the angle.
        const glm::vec3 offset = f.position - impact;
        // Rotates the horizontal offset into the fragment's own frame: `along` is its distance out
        // on the ring's angle, expected between 0.433 and 0.866, and `across` is its sideways
        // error, expected to be zero.
        const float along = offset.x * std::cos(angles[i]) + offset.z * std::sin(angles[i]);
        const float across = -offset.x * std::sin(angles[i]) + offset.z * std::cos(angles[i]);
        EXPECT_GE(along, 0.5f * radius - 1e-5f) << i;
        EXPECT_LT(along, radius + 1e-5f) << i;
        EXPECT_NEAR(across, 0.0f, 2e-4f) << i;
        EXPECT_GE(offset.y, -0.5f);
        EXPECT_LT(offset.y, 0.5f);
    }
}

// Total mass is the requested count times the fragment mass, even when the pattern makes nothing:
// 6 of pattern 7 still report 15. The impact point and normal are passed through in the same way.
TEST(FractureManagerTest, UnknownPatternOrNoCountGivesNoFragmentsButKeepsTheBookkeeping) {
    struct Case {
        std::uint8_t pattern;
        std::uint32_t count;
        float totalMass;
    };
    const Case cases[] = {{7, 6, 15.0f}, {4, 1, 2.5f}, {0, 0, 0.0f}, {1, 0, 0.0f}, {2, 0, 0.0f}, {3, 0, 0.0f}};
    for (const Case& c : cases) {
        const FractureResult result = Generate(c.pattern, c.count, 4.0f, glm::vec3(0.1f, 0.2f, 0.3f));
        EXPECT_TRUE(result.fragments.empty()) << int(c.pattern);
        EXPECT_EQ(result.totalMass, c.totalMass) << int(c.pattern);
        EXPECT_EQ(result.impactPoint, glm::vec3(0.1f, 0.2f, 0.3f));
        EXPECT_EQ(result.impactNormal, glm::vec3(0.0f, 1.0f, 0.0f));
    }
}

// A huge count is capped before anything is drawn or reserved: the result
// never holds room for more than the cap, and a capped request is the request
// for the cap itself.
TEST(FractureManagerTest, HugeCountsStopAtTheCapBeforeAnythingIsMade) {
    struct Case {
        std::uint8_t pattern;
        std::uint32_t count;
    };
    // Pattern 3 doubles its count, so 600 asks for 1200 fragments and the cap has to hold after
    // the doubling.
    const Case cases[] = {{0, 2000000000u}, {1, 0xFFFFFFFFu}, {2, 2000000000u}, {3, 0xFFFFFFFFu}, {3, 600u}};
    for (const Case& c : cases) {
        const FractureResult result = Generate(c.pattern, c.count);
        EXPECT_EQ(result.fragments.size(), kMaxFractureFragments) << int(c.pattern) << " " << c.count;
        // Capacity is checked as well as size, because a reservation made from the raw count would
        // not show in the size.
        EXPECT_EQ(result.fragments.capacity(), kMaxFractureFragments) << int(c.pattern) << " " << c.count;
        // Half the cap is the pattern 3 request that fills it exactly.
        const FractureResult capped = Generate(c.pattern, c.pattern == 3 ? kMaxFractureFragments / 2 : kMaxFractureFragments);
        EXPECT_TRUE(SameFragments(result, capped)) << int(c.pattern) << " " << c.count;
    }
    // One below the cap is left as it is.
    EXPECT_EQ(Generate(0, kMaxFractureFragments - 1).fragments.size(), kMaxFractureFragments - 1);
}

// Inputs the physics world could not simulate give no fragments, for any
// caller: non-finite or far centres and impact points, bad half extents,
// launch strengths past the limit, bad masses. The limits themselves pass.
TEST(FractureManagerTest, NonFiniteOrFarInputsGiveNoFragments) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        glm::vec3 center;
        glm::vec3 half;
        glm::vec3 impact;
        float strength;
        float mass;
        std::size_t fragments;
    };
    const glm::vec3 one(1.0f);
    const glm::vec3 zero(0.0f);
    // The second row shows what the limits allow: half extents are limited per axis, strength by
    // magnitude so that it may be negative, and a mass of 0 is accepted. The "centre just out" row
    // has 6000 on each axis, about 10392 from the origin.
    const Case cases[] = {
        {"plain", zero, one, zero, 4.0f, 1.0f, 8},
        {"at the limits", glm::vec3(0.0f, -kWorldRadius, 0.0f), glm::vec3(kWorldRadius),
         glm::vec3(kWorldRadius, 0.0f, 0.0f), -kMaxLaunchSpeed, 0.0f, 8},
        {"nan centre", glm::vec3(nan, 0.0f, 0.0f), one, zero, 4.0f, 1.0f, 0},
        {"far centre", glm::vec3(1e30f), one, glm::vec3(1e30f), 4.0f, 1.0f, 0},
        {"centre just out", glm::vec3(6000.0f, 6000.0f, 6000.0f), one, zero, 4.0f, 1.0f, 0},
        {"inf impact", zero, one, glm::vec3(0.0f, inf, 0.0f), 4.0f, 1.0f, 0},
        {"far impact", zero, one, glm::vec3(0.0f, 0.0f, kWorldRadius + 1.0f), 4.0f, 1.0f, 0},
        {"nan half extent", zero, glm::vec3(1.0f, nan, 1.0f), zero, 4.0f, 1.0f, 0},
        {"negative half extent", zero, glm::vec3(-1.0f, 1.0f, 1.0f), zero, 4.0f, 1.0f, 0},
        {"huge half extent", zero, glm::vec3(1.0f, 1.0f, 1e30f), zero, 4.0f, 1.0f, 0},
        {"nan strength", zero, one, zero, nan, 1.0f, 0},
        {"huge strength", zero, one, zero, 1e30f, 1.0f, 0},
        {"strength just past", zero, one, zero, -kMaxLaunchSpeed - 1.0f, 1.0f, 0},
        {"nan mass", zero, one, zero, 4.0f, nan, 0},
        {"inf mass", zero, one, zero, 4.0f, inf, 0},
        {"negative mass", zero, one, zero, 4.0f, -1.0f, 0},
    };
    for (const Case& c : cases) {
        for (std::uint8_t pattern = 0; pattern <= 3; ++pattern) {
            FractureManager manager;
            FractureRequest request;
            request.pattern = pattern;
            // Pattern 3 doubles its count, so asking for 4 lets one expected number, 8, serve all
            // four patterns.
            request.count = pattern == 3 ? 4 : 8;
            request.launchStrength = c.strength;
            request.fragmentMass = c.mass;
            const FractureResult result =
                manager.GenerateDebris(request, c.center, c.half, c.impact, glm::vec3(0.0f, 1.0f, 0.0f));
            EXPECT_EQ(result.fragments.size(), c.fragments) << c.what << " " << int(pattern);
            // A capacity of 0 shows that a rejected request returns before reserving memory.
            EXPECT_EQ(result.fragments.capacity(), c.fragments) << c.what << " " << int(pattern);
        }
    }
}

// Leaves the manager's first seed alone, then sets 99 and 1337. The last result equals the first
// although two other batches were made in between, so a batch depends on the seed and not on
// earlier draws, and a new manager behaves as if seeded with 1337.
TEST(FractureManagerTest, TheSeedDecidesTheFragments) {
    FractureManager manager;
    FractureRequest request;
    request.count = 5;
    const FractureResult first = manager.GenerateDebris(request, {}, glm::vec3(1.0f), {}, {});
    manager.SetSeed(99);
    const FractureResult other = manager.GenerateDebris(request, {}, glm::vec3(1.0f), {}, {});
    manager.SetSeed(1337);
    EXPECT_FALSE(SameFragments(first, other));
    EXPECT_TRUE(SameFragments(first, manager.GenerateDebris(request, {}, glm::vec3(1.0f), {}, {})));
}

}  // namespace
}  // namespace kavo::physics
