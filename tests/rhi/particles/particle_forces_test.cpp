#include "engine/rhi/particles/particle_forces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

namespace kavo::rhi {
namespace {

ParticleForce Force(ParticleForceKind kind, float strength) {
    ParticleForce f;
    f.kind = kind;
    f.strength = strength;
    return f;
}

// One step of each kind against a velocity worked out by hand.
TEST(ParticleForcesTest, EachKindChangesTheVelocityAsWorkedOut) {
    struct Case {
        const char* name;
        ParticleForce force;
        glm::vec3 position;
        glm::vec3 velocity;
        float dt;
        glm::vec3 expected;
    };
    ParticleForce wind = Force(ParticleForceKind::Directional, 2.0f);
    wind.direction = {0.0f, 0.0f, -3.0f};
    // Particle at (2, 5, 0) around the y axis through the origin: toward the
    // axis is -x, the swirl (axis x toward) is +z; 0.1 of the strength pulls.
    const ParticleForce vortex = Force(ParticleForceKind::Vortex, 1.0f);
    ParticleForce vortexElsewhere = Force(ParticleForceKind::Vortex, 2.0f);
    vortexElsewhere.axis = {1.0f, 0.0f, 0.0f};
    vortexElsewhere.center = {7.0f, 0.0f, 4.0f};
    ParticleForce attractor = Force(ParticleForceKind::Radial, 4.0f);
    attractor.position = {0.0f, 1.0f, 0.0f};
    ParticleForce repeller = attractor;
    repeller.strength = -4.0f;
    ParticleForce drag = Force(ParticleForceKind::Drag, 123.0f);  // the strength is not read
    ParticleForce heavyDrag = drag;
    heavyDrag.dragCoefficient = 100.0f;
    const std::vector<Case> cases = {
        {"directional", wind, {5.0f, 5.0f, 5.0f}, {1.0f, 0.0f, 0.0f}, 0.5f, {1.0f, 0.0f, -3.0f}},
        {"vortex", vortex, {2.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1.0f, {-0.1f, 0.0f, 1.0f}},
        // r = (0, 0, 4): swirl x x r = (0, -4, 0) -> -y; pull +z.
        {"vortex off the origin", vortexElsewhere, {-3.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.5f, {0.0f, -1.0f, 0.1f}},
        // d = (0, 0, ... ): at distance 5 of radius 10: (1 - 0.5) x 4 toward it.
        {"attractor", attractor, {0.0f, 1.0f, 5.0f}, {1.0f, 1.0f, 1.0f}, 0.5f, {1.0f, 1.0f, 0.0f}},
        {"repeller", repeller, {0.0f, 1.0f, 5.0f}, {1.0f, 1.0f, 1.0f}, 0.5f, {1.0f, 1.0f, 2.0f}},
        // speed 5, loss 25 x 0.5 x 0.1 = 1.25 along -v.
        {"drag", drag, {}, {3.0f, 4.0f, 0.0f}, 0.1f, {2.25f, 3.0f, 0.0f}},
        {"drag capped at the speed", heavyDrag, {}, {3.0f, 4.0f, 0.0f}, 0.1f, {0.0f, 0.0f, 0.0f}},
        {"unknown kind 5",
         Force(static_cast<ParticleForceKind>(5), 9.0f),
         {1.0f, 2.0f, 3.0f},
         {1.0f, 2.0f, 3.0f},
         1.0f,
         {1.0f, 2.0f, 3.0f}},
        {"unknown kind 255",
         Force(static_cast<ParticleForceKind>(255), 9.0f),
         {1.0f, 2.0f, 3.0f},
         {1.0f, 2.0f, 3.0f},
         1.0f,
         {1.0f, 2.0f, 3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPUParticle p;
        p.alive = 1;
        p.position = c.position;
        p.velocity = c.velocity;
        ApplyParticleForce(c.force, p, c.dt);
        EXPECT_NEAR(p.velocity.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(p.velocity.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(p.velocity.z, c.expected.z, 1e-6f);
        EXPECT_EQ(p.position, c.position);  // forces never move a particle themselves
    }
}

TEST(ParticleForcesTest, TurbulenceSumsItsOctaves) {
    ParticleForce f = Force(ParticleForceKind::Turbulence, 0.5f);
    f.frequency = 2.0f;
    f.octaves = 3;
    CPUParticle p;
    p.position = {0.3f, -0.7f, 1.1f};
    p.age = 0.4f;
    ApplyParticleForce(f, p, 0.25f);
    const double x = 0.3;
    const double y = -0.7;
    const double z = 1.1;
    const double a = 0.4;
    double fr = 2.0;
    double nx = std::sin(2 * a + fr * y) * std::cos(1.3 * fr * z);
    double ny = std::sin(0.7 * fr * z + 1.5 * a) * std::cos(1.1 * fr * x);
    double nz = std::sin(0.9 * fr * x + 1.8 * a) * std::cos(1.2 * fr * y);
    double amplitude = 1.0;
    for (int k = 1; k < 3; ++k) {
        amplitude *= 0.5;
        fr *= 2.0;
        nx += amplitude * std::sin(fr * y);
        ny += amplitude * std::sin(fr * z);
        nz += amplitude * std::sin(fr * x);
    }
    EXPECT_NEAR(p.velocity.x, 0.5 * nx * 0.25, 1e-5);
    EXPECT_NEAR(p.velocity.y, 0.5 * ny * 0.25, 1e-5);
    EXPECT_NEAR(p.velocity.z, 0.5 * nz * 0.25, 1e-5);

    // However many octaves are asked for, the sum ends where further octaves
    // add nothing, at once and without NaN.
    f.octaves = 64;
    CPUParticle many = p;
    many.velocity = glm::vec3(0.0f);
    ApplyParticleForce(f, many, 0.25f);
    f.octaves = 0xFFFFFFFFu;
    CPUParticle all = p;
    all.velocity = glm::vec3(0.0f);
    ApplyParticleForce(f, all, 0.25f);
    EXPECT_TRUE(std::isfinite(all.velocity.x) && std::isfinite(all.velocity.y) && std::isfinite(all.velocity.z));
    EXPECT_EQ(all.velocity, many.velocity);
}

// A radial force acts only strictly between 0.001 and its radius.
TEST(ParticleForcesTest, RadialActsOnlyInsideItsRadiusAndOutsideItsCore) {
    ParticleForce f = Force(ParticleForceKind::Radial, 50.0f);
    f.position = {1.0f, 0.0f, 0.0f};
    f.radius = 2.0f;
    for (const float offset : {2.0f, 2.5f, 1000.0f, 0.00099f, 0.0005f, 0.0f}) {
        SCOPED_TRACE(offset);
        CPUParticle p;
        p.position = f.position + glm::vec3(0.0f, offset, 0.0f);
        p.velocity = {0.5f, 0.5f, 0.5f};
        ApplyParticleForce(f, p, 1.0f);
        EXPECT_EQ(p.velocity, glm::vec3(0.5f));
    }
    CPUParticle inside;
    inside.position = f.position + glm::vec3(0.0f, 1.999f, 0.0f);
    ApplyParticleForce(f, inside, 1.0f);
    EXPECT_LT(inside.velocity.y, 0.0f);
}

// Quadratic drag slows a particle at most to rest, whatever the coefficient
// and the step; a vortex whose stored axis is not a unit vector never gives
// NaN; a vortex on its own axis does nothing.
TEST(ParticleForcesTest, DragNeverReversesAndVortexStaysFinite) {
    const glm::vec3 v0(-6.0f, 2.0f, 3.0f);
    for (const float coefficient : {0.01f, 0.5f, 10.0f, 1e6f, 3e38f}) {
        for (const float dt : {1.0f / 60.0f, 1.0f, 100.0f}) {
            ParticleForce f = Force(ParticleForceKind::Drag, 1.0f);
            f.dragCoefficient = coefficient;
            CPUParticle p;
            p.velocity = v0;
            ApplyParticleForce(f, p, dt);
            EXPECT_GE(glm::dot(p.velocity, v0), 0.0f) << coefficient << " " << dt;
            EXPECT_LE(glm::length(p.velocity), glm::length(v0)) << coefficient << " " << dt;
        }
    }

    ParticleForce stretched = Force(ParticleForceKind::Vortex, 1.0f);
    stretched.axis = {0.0f, 2.0f, 0.0f};
    CPUParticle p;
    p.position = {0.0f, -1.0f, 0.0f};  // r = (0, -3, 0), along the axis
    ApplyParticleForce(stretched, p, 1.0f);
    EXPECT_EQ(p.velocity, glm::vec3(0.0f, -0.1f, 0.0f));  // only the pull

    CPUParticle onAxis;
    onAxis.position = {0.0f, 42.0f, 0.0f};
    ApplyParticleForce(Force(ParticleForceKind::Vortex, 5.0f), onAxis, 1.0f);
    EXPECT_EQ(onAxis.velocity, glm::vec3(0.0f));
}

}  // namespace
}  // namespace kavo::rhi
