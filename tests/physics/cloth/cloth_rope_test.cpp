// Cloth and rope: the Verlet step, the distance passes and the colliders.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/cloth/cloth_system.h"
#include "engine/physics/cloth/rope_system.h"

namespace kavo::physics {
namespace {

constexpr float kDt = 1.0f / 60.0f;
const glm::vec3 kGravity(0.0f, -9.81f, 0.0f);

// A particle stores no velocity: the distance from `previous` to `p` is what it moved in the last
// step, and the next step carries it on. An inverse mass of zero or less pins it.
ClothParticle Particle(const glm::vec3& p, float w, const glm::vec3& previous) {
    ClothParticle particle;
    particle.position = p;
    particle.previousPosition = previous;
    particle.inverseMass = w;
    return particle;
}

// Equal positions mean no velocity, so any movement comes from forces, constraints or colliders.
ClothParticle AtRest(const glm::vec3& p, float w = 1.0f) { return Particle(p, w, p); }

// Builds a piece one row high. The width is read from `particles` before the vector is moved into
// the piece; afterwards its size could no longer be relied on.
ClothPiece Piece(std::vector<ClothParticle> particles, std::vector<ClothConstraint> constraints, float stiffness = 1.0f,
                 std::int32_t iterations = 1) {
    ClothPiece piece;
    piece.width = static_cast<std::uint32_t>(particles.size());
    piece.height = 1;
    piece.particles = std::move(particles);
    piece.constraints = std::move(constraints);
    piece.stiffness = stiffness;
    piece.iterations = iterations;
    return piece;
}

float Distance(const glm::vec3& a, const glm::vec3& b) {
    const glm::vec3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

TEST(ClothRopeTest, VerletStepTakesGravityAsAccelerationAndWindAsForce) {
    // From rest the expected move is (gravity + wind x w) x dt squared. Gravity is an
    // acceleration, so w = 4 falls no faster than w = 1, while a wind of 1 moves w = 0.5 by
    // 0.5/3600 and w = 2 by 2/3600.
    struct Case {
        float w;
        glm::vec3 gravity;
        glm::vec3 wind;
        glm::vec3 move;  // after the first step from rest
    };
    const float dt2 = kDt * kDt;
    const Case cases[] = {
        {1.0f, kGravity, glm::vec3(0.0f), glm::vec3(0.0f, -0.002725f, 0.0f)},  // 9.81 / 3600
        {4.0f, kGravity, glm::vec3(0.0f), glm::vec3(0.0f, -9.81f / 3600.0f, 0.0f)},  // mass does not matter
        {0.5f, glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.5f * dt2, 0.0f, 0.0f)},
        {2.0f, glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(2.0f * dt2, 0.0f, 0.0f)},
        {0.0f, kGravity, glm::vec3(5.0f, 0.0f, 0.0f), glm::vec3(0.0f)},   // pinned
        {-1.0f, kGravity, glm::vec3(5.0f, 0.0f, 0.0f), glm::vec3(0.0f)},  // pinned
    };
    const glm::vec3 start(1.0f, 2.0f, 3.0f);
    for (const Case& c : cases) {
        ClothSystem cloth;
        cloth.pieces.push_back(Piece({AtRest(start, c.w)}, {}));
        cloth.Update(kDt, c.gravity, c.wind);
        RopeSystem rope;
        // The values after the particles are rest length, stiffness, damping and iterations. The
        // tests below build their ropes in the same order.
        rope.ropes.push_back(Rope{{RopeParticle{start, start, c.w}}, 1.0f, 1.0f, 0.0f, 1});
        rope.Update(kDt, c.gravity, c.wind);
        // Cloth and rope must take the same step, so both results are held against the one
        // expected move.
        for (const glm::vec3& moved : {cloth.pieces[0].particles[0].position, rope.ropes[0].particles[0].position}) {
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(moved[axis] - start[axis], c.move[axis], 1e-7f) << c.w << " axis " << axis;
            }
        }
        EXPECT_EQ(cloth.pieces[0].particles[0].previousPosition, start);
    }
}

TEST(ClothRopeTest, DampingRemovesItsShareOfTheVelocity) {
    ClothSystem cloth;
    cloth.pieces.push_back(Piece({Particle(glm::vec3(1.0f, 0.0f, 0.0f), 1.0f, glm::vec3(0.0f))}, {}));
    cloth.pieces[0].damping = 0.25f;
    cloth.Update(kDt, glm::vec3(0.0f), glm::vec3(0.0f));
    // The last step moved the particle by 1. Damping of 0.25 keeps 0.75 of that, so it goes from 1
    // to 1.75, and its old position 1 becomes the previous one.
    EXPECT_FLOAT_EQ(cloth.pieces[0].particles[0].position.x, 1.75f);
    EXPECT_FLOAT_EQ(cloth.pieces[0].particles[0].previousPosition.x, 1.0f);
}

TEST(ClothRopeTest, ConstraintPassesShareTheCorrectionByInverseMass) {
    // One pass takes the excess length times the stiffness and splits it by each end's share of wa
    // + wb. With weights 1 and 3 the excess is 2 - 1 = 1, so a moves 0.25 towards b and b moves
    // 0.75 towards a, ending at 0.25 and 1.25.
    struct Case {
        float wa, wb, stiffness;
        std::int32_t iterations;
        float ax, bx;  // after the step
    };
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 1, 0.5f, 1.5f},  // twice the rest length, restored in one pass
        {0.0f, 1.0f, 0.5f, 1, 0.0f, 1.5f},  // pinned a: b takes the full correction x stiffness
        {0.0f, 1.0f, 1.0f, 1, 0.0f, 1.0f},
        {1.0f, 3.0f, 1.0f, 1, 0.25f, 1.25f},
        {0.0f, 0.0f, 1.0f, 4, 0.0f, 2.0f},  // both pinned: skipped
        {1.0f, 1.0f, 1.0f, 0, 0.0f, 2.0f},  // no passes
        {1.0f, 1.0f, 1.0f, -2, 0.0f, 2.0f},
        {1.0f, 1.0f, 0.5f, 2, 0.375f, 1.625f},  // two half passes: 1.5 then 1.25 apart
    };
    for (const Case& c : cases) {
        const glm::vec3 a(0.0f), b(2.0f, 0.0f, 0.0f);
        ClothSystem cloth;
        cloth.pieces.push_back(Piece({AtRest(a, c.wa), AtRest(b, c.wb)}, {{0, 1, 1.0f}}, c.stiffness, c.iterations));
        // With neither gravity nor wind, and with particles at rest, the Verlet step moves
        // nothing, so every change comes from the constraint passes.
        cloth.Update(kDt, glm::vec3(0.0f), glm::vec3(0.0f));
        EXPECT_FLOAT_EQ(cloth.pieces[0].particles[0].position.x, c.ax) << c.wa << " " << c.wb << " " << c.iterations;
        EXPECT_FLOAT_EQ(cloth.pieces[0].particles[1].position.x, c.bx) << c.wa << " " << c.wb << " " << c.iterations;
        // Corrections are not velocity yet: previous positions stay.
        EXPECT_EQ(cloth.pieces[0].particles[1].previousPosition, b);

        RopeSystem rope;
        // The rope has no constraint list: neighbouring particles are linked by their order, with
        // one rest length for the whole chain. A rope of two must therefore match the cloth's
        // single constraint.
        rope.ropes.push_back(Rope{{RopeParticle{a, a, c.wa}, RopeParticle{b, b, c.wb}}, 1.0f, c.stiffness, 0.0f,
                                  c.iterations});
        rope.Update(kDt, glm::vec3(0.0f), glm::vec3(0.0f));
        EXPECT_FLOAT_EQ(rope.ropes[0].particles[0].position.x, c.ax);
        EXPECT_FLOAT_EQ(rope.ropes[0].particles[1].position.x, c.bx);
    }
    // Coincident particles and indices past the list are left alone.
    ClothSystem cloth;
    // Two particles in one place give no direction to push along, and dividing by their zero
    // distance would produce NaN. The second constraint names particle 7 in a list of two, and
    // must be skipped without reading past the end.
    cloth.pieces.push_back(Piece({AtRest(glm::vec3(1.0f)), AtRest(glm::vec3(1.0f))}, {{0, 1, 1.0f}, {0, 7, 1.0f}}));
    cloth.Update(kDt, glm::vec3(0.0f), glm::vec3(0.0f));
    EXPECT_EQ(cloth.pieces[0].particles[0].position, glm::vec3(1.0f));
    EXPECT_EQ(cloth.pieces[0].particles[1].position, glm::vec3(1.0f));
}

TEST(ClothRopeTest, RopeChainPassesRunFromTheFirstPairToTheLast) {
    // Pinned top at 0, two free particles hanging 2 apart each, rest 1.
    RopeSystem rope;
    rope.ropes.push_back(Rope{{RopeParticle{glm::vec3(0.0f), glm::vec3(0.0f), 0.0f},
                               RopeParticle{glm::vec3(0.0f, -2.0f, 0.0f), glm::vec3(0.0f, -2.0f, 0.0f), 1.0f},
                               RopeParticle{glm::vec3(0.0f, -4.0f, 0.0f), glm::vec3(0.0f, -4.0f, 0.0f), 1.0f}},
                              1.0f, 1.0f, 0.0f, 1});
    rope.Update(kDt, glm::vec3(0.0f), glm::vec3(0.0f));
    // Pair (0, 1) first: particle 1 to -1; then pair (1, 2), 3 apart: each moves 1.
    EXPECT_FLOAT_EQ(rope.ropes[0].particles[1].position.y, -2.0f);
    // Shows that each pair sees the result of the one before it. Solving the last pair first would
    // give -1 and -3.5, and solving both from the old positions would give -1.5 and -3.5, so
    // changing the order changes the shape of a rope.
    EXPECT_FLOAT_EQ(rope.ropes[0].particles[2].position.y, -3.0f);
    EXPECT_EQ(rope.ropes[0].particles[0].position, glm::vec3(0.0f));
}

TEST(ClothRopeTest, CollidersPushFreeParticlesOutSpheresFirst) {
    ClothSystem cloth;
    cloth.sphereColliders.push_back({glm::vec3(0.0f, 5.0f, 0.0f), 1.0f});
    cloth.planeColliders.push_back({glm::vec3(0.0f, 1.0f, 0.0f), 0.0f});
    // Particles 0, 1 and 5 start free inside the sphere and 2 starts below the ground. Particles 3
    // and 4 are pinned inside the sphere and below the ground, where a collider must not move
    // them.
    cloth.pieces.push_back(Piece({AtRest(glm::vec3(0.5f, 5.0f, 0.0f)), AtRest(glm::vec3(0.0f, 5.0f, 0.0f)),
                                  AtRest(glm::vec3(2.0f, -0.3f, 1.0f)), AtRest(glm::vec3(0.0f, 5.2f, 0.0f), 0.0f),
                                  AtRest(glm::vec3(0.0f, -1.0f, 0.0f), 0.0f), AtRest(glm::vec3(0.0f, 4.5f, 0.6f))},
                                 {}));
    cloth.Update(kDt, glm::vec3(0.0f), glm::vec3(0.0f));
    const std::vector<ClothParticle>& p = cloth.pieces[0].particles;
    EXPECT_EQ(p[0].position, glm::vec3(1.0f, 5.0f, 0.0f));  // onto the surface
    EXPECT_EQ(p[1].position, glm::vec3(0.0f, 5.0f, 0.0f));  // at the centre: stays
    EXPECT_EQ(p[2].position, glm::vec3(2.0f, 0.0f, 1.0f));  // lifted onto the ground
    EXPECT_EQ(p[3].position, glm::vec3(0.0f, 5.2f, 0.0f));  // pinned: untouched
    EXPECT_EQ(p[4].position, glm::vec3(0.0f, -1.0f, 0.0f));
    // Starts at an offset of (0, -0.5, 0.6), about 0.78 from the centre, and is pushed out along
    // that line to the radius of 1. The square root makes the result inexact, hence the tolerance.
    EXPECT_NEAR(Distance(p[5].position, glm::vec3(0.0f, 5.0f, 0.0f)), 1.0f, 1e-6f);
    // A second collider set on a second piece acts as well.
    cloth.planeColliders.push_back({glm::vec3(1.0f, 0.0f, 0.0f), 3.0f});
    cloth.Update(kDt, glm::vec3(0.0f), glm::vec3(0.0f));
    // The new plane keeps particles at x = 3 or beyond, so the particle at x = 2 is moved by 1.
    // The earlier ground plane is still in the list.
    EXPECT_EQ(cloth.pieces[0].particles[2].position.x, 3.0f);
}

TEST(ClothRopeTest, NoTimeLeavesClothAloneButRopeKeepsItsDampedMotion) {
    for (const float dt : {0.0f, -0.5f}) {
        ClothSystem cloth;
        // The first particle has a velocity and the pair is 3 apart with a rest length of 1, so a
        // step that ran in part, whether motion or constraint, would show.
        cloth.pieces.push_back(Piece({Particle(glm::vec3(1.0f, 0.0f, 0.0f), 1.0f, glm::vec3(0.0f)),
                                      AtRest(glm::vec3(4.0f, 0.0f, 0.0f))},
                                     {{0, 1, 1.0f}}));
        cloth.Update(dt, kGravity, glm::vec3(3.0f));
        EXPECT_EQ(cloth.pieces[0].particles[0].position, glm::vec3(1.0f, 0.0f, 0.0f));
        EXPECT_EQ(cloth.pieces[0].particles[0].previousPosition, glm::vec3(0.0f));
        EXPECT_EQ(cloth.pieces[0].particles[1].position, glm::vec3(4.0f, 0.0f, 0.0f));
    }
    RopeSystem rope;
    rope.ropes.push_back(Rope{{RopeParticle{glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f), 1.0f}}, 1.0f, 1.0f, 0.5f, 1});
    rope.Update(0.0f, kGravity, glm::vec3(3.0f));
    // A zero time step cancels gravity and wind, which scale with dt squared, but not the stored
    // motion: 1 + (1 - 0) x 0.5 = 1.5. Calling the rope with no time therefore still changes it,
    // unlike cloth.
    EXPECT_EQ(rope.ropes[0].particles[0].position, glm::vec3(1.5f, 0.0f, 0.0f));
    EXPECT_EQ(rope.ropes[0].particles[0].previousPosition, glm::vec3(1.0f, 0.0f, 0.0f));
}

}  // namespace
}  // namespace kavo::physics
