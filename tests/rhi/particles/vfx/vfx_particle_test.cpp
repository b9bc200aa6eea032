// One particle's spawn and step: every module rule with exact results
// (values chosen to be exact in floats), and how many random draws each
// spawn module takes.
#include "engine/rhi/particles/vfx/vfx_particle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "engine/rhi/particles/vfx/vfx_random.h"

namespace kavo::rhi {
namespace {

using T = VFXModuleType;

// The other builders start here, so whatever they don't set keeps the defaults of VFXModule.
VFXModule Module(T type) {
    VFXModule m;
    m.type = type;
    return m;
}

// The default scalars, 1 and 0, equal those of a fresh VFXModule, so leaving them out changes
// nothing. What the vectors and scalars mean depends on the type: an attractor reads a as its
// point, a vortex reads a as its axis and b as its centre.
VFXModule Module(T type, glm::vec3 a, glm::vec3 b = glm::vec3(0.0f), float scalarA = 1.0f, float scalarB = 0.0f) {
    VFXModule m = Module(type);
    m.vectorA = a;
    m.vectorB = b;
    m.scalarA = scalarA;
    m.scalarB = scalarB;
    return m;
}

// For modules driven by numbers alone. An omitted scalarB is 0, which for a collision module means
// that the particle is killed instead of bounced.
VFXModule Scalars(T type, float scalarA, float scalarB = 0.0f) {
    VFXModule m = Module(type);
    m.scalarA = scalarA;
    m.scalarB = scalarB;
    return m;
}

VFXEmitterDesc Emitter(std::vector<VFXModule> modules, float lifetime = 2.0f) {
    VFXEmitterDesc desc;
    desc.lifetime = lifetime;
    desc.modules = std::move(modules);
    return desc;
}

// A slot left dirty by an earlier particle, so a spawn must set every field.
CPUParticle DirtySlot() {
    CPUParticle p;
    p.position = {9.0f, 9.0f, 9.0f};
    p.velocity = {7.0f, 7.0f, 7.0f};
    p.color = {0.1f, 0.2f, 0.3f, 0.4f};
    p.size = 5.0f;
    p.rotation = 3.0f;
    p.age = 1.5f;
    p.lifetime = 0.5f;
    return p;
}

// Each call returns the same starting state, so two generators made here stay equal for as long as
// they have made the same number of draws.
std::mt19937 FreshGenerator() {
    return std::mt19937(kVFXSeed);
}

// The state a fresh generator has after the given number of raw 32-bit draws. Comparing it with a
// used generator checks how many draws a spawn took, which the particle's fields alone can't show.
std::mt19937 Advanced(unsigned draws) {
    std::mt19937 g = FreshGenerator();
    g.discard(draws);
    return g;
}

// Starts from a dirty slot, so a field the spawn forgets would show its old value, such as the age
// of 1.5. The size must be 0.25, although a default CPUParticle has size 1, so the spawn has to
// write it itself.
TEST(VFXParticleTest, SpawnWithoutSpawnModulesStartsAtRestAtTheOriginWithoutDrawing) {
    // Update, collision, event and unknown modules take no part in a spawn.
    VFXModule unknown = Module(static_cast<T>(23));
    const VFXEmitterDesc desc = Emitter(
        {Scalars(T::Gravity, -9.0f), Module(T::Spin), Module(T::CollidePlane), Module(T::SubEmitterOnDeath), unknown},
        3.5f);
    CPUParticle slot = DirtySlot();
    std::mt19937 generator = FreshGenerator();
    SpawnVFXParticle(desc, slot, {1.0f, -2.0f, 3.0f}, generator);
    EXPECT_EQ(slot.position, glm::vec3(1.0f, -2.0f, 3.0f));
    EXPECT_EQ(slot.velocity, glm::vec3(0.0f));
    EXPECT_EQ(slot.color, glm::vec4(1.0f));
    EXPECT_EQ(slot.size, 0.25f);
    EXPECT_EQ(slot.rotation, 0.0f);
    EXPECT_EQ(slot.age, 0.0f);
    EXPECT_EQ(slot.lifetime, 3.5f);
    EXPECT_TRUE(slot.alive);
    // Equal states mean that not a single draw was taken. An extra draw would change the random
    // values of every later particle that shares the generator.
    EXPECT_EQ(generator, FreshGenerator());
}

// Two colour modules with another module between them show that the list is applied front to back
// and the last writer of a field wins.
TEST(VFXParticleTest, SpawnModulesSetTheirFieldsInModuleOrder) {
    VFXModule color = Module(T::SpawnColor);
    color.colorA = {0.5f, 0.25f, 1.0f, 0.75f};
    VFXModule laterColor = Module(T::SpawnColor);
    laterColor.colorA = {0.0f, 1.0f, 0.0f, 1.0f};
    const VFXEmitterDesc desc = Emitter({color, Scalars(T::SpawnSize, 3.0f), laterColor});
    CPUParticle slot = DirtySlot();
    std::mt19937 generator = FreshGenerator();
    SpawnVFXParticle(desc, slot, {}, generator);
    EXPECT_EQ(slot.color, laterColor.colorA);
    EXPECT_EQ(slot.size, 3.0f);
}

// The emitter's own lifetime of 9 must not show in any row, since the module replaces it. Zero,
// negative and tiny values all end at 0.001, so 0.0005 is raised while 2.5 passes unchanged.
TEST(VFXParticleTest, SpawnLifetimeHasAFloorOfOneMillisecond) {
    const struct {
        float value;
        float lifetime;
    } cases[] = {{0.0f, 0.001f}, {-1.0f, 0.001f}, {0.0005f, 0.001f}, {2.5f, 2.5f}};
    for (const auto& c : cases) {
        CPUParticle slot;
        std::mt19937 generator = FreshGenerator();
        SpawnVFXParticle(Emitter({Scalars(T::SpawnLifetime, c.value)}, 9.0f), slot, {}, generator);
        EXPECT_EQ(slot.lifetime, c.lifetime) << c.value;
    }
}

// An axis with no room between min and max takes min and leaves the generator alone. In the second
// row x has min 5 and max 1, so it becomes 5 without a draw, z becomes -1 in the same way, and
// only y uses a random number.
TEST(VFXParticleTest, VelocityBoxDrawsOncePerAxisWhoseMaxExceedsItsMin) {
    const struct {
        glm::vec3 min;
        glm::vec3 max;
        unsigned draws;
        bool drawX, drawY, drawZ;
    } cases[] = {
        {{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, 0, false, false, false},   // min = max: exactly min
        {{5.0f, 0.0f, -1.0f}, {1.0f, 2.0f, -4.0f}, 1, false, true, false},  // min > max gives min
        {{-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 4.0f}, 2, true, false, true},
        {{-1.0f, -2.0f, -3.0f}, {1.0f, 2.0f, 3.0f}, 3, true, true, true},
    };
    for (const auto& c : cases) {
        CPUParticle slot;
        std::mt19937 generator = FreshGenerator();
        SpawnVFXParticle(Emitter({Module(T::SpawnVelocityBox, c.min, c.max)}), slot, {}, generator);
        // The expected value takes the draws in the order x, y, z.
        std::mt19937 reference = FreshGenerator();
        // Starting from min covers the axes that don't draw. In the third row x takes the first
        // draw and z the second, as y takes none.
        glm::vec3 expected = c.min;
        const bool draws[] = {c.drawX, c.drawY, c.drawZ};
        for (int axis = 0; axis < 3; ++axis) {
            if (draws[axis]) {
                // Written as min + u * (max - min) because the comparison is exact; an
                // algebraically equal form could round differently.
                expected[axis] = c.min[axis] + VFXUniform(reference) * (c.max[axis] - c.min[axis]);
            }
        }
        EXPECT_EQ(slot.velocity, expected) << c.draws;
        EXPECT_EQ(generator, Advanced(c.draws)) << c.draws;
        EXPECT_EQ(slot.position, glm::vec3(0.0f));
    }
}

// The raw value shifted right by 8 is below 2^24 = 16777216, and a float holds every such integer
// exactly. Results therefore run from 0 up to 1 - 2^-24 and never reach 1. Both generators advance
// together, so a second draw within one call would break the match on the next pass.
TEST(VFXParticleTest, UniformDrawIsTheTop24BitsOfTheGenerator) {
    std::mt19937 a = FreshGenerator();
    std::mt19937 b = FreshGenerator();
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t raw = b();
        EXPECT_EQ(VFXUniform(a), static_cast<float>(raw >> 8) / 16777216.0f);
    }
}

// Both generators start from the same state, so swapped radii must give the same positions as well
// as distances within the shell. Sorting the radii before use satisfies this; blending straight
// from the first to the second would not.
TEST(VFXParticleTest, SphereShellTakesItsRadiiInEitherOrder) {
    const glm::vec3 origin(1.0f, 2.0f, 3.0f);
    std::mt19937 forward = FreshGenerator();
    std::mt19937 reversed = FreshGenerator();
    for (int i = 0; i < 2000; ++i) {
        CPUParticle a;
        CPUParticle b;
        SpawnVFXParticle(Emitter({Scalars(T::SpawnSphereShell, 1.0f, 2.0f)}), a, origin, forward);
        SpawnVFXParticle(Emitter({Scalars(T::SpawnSphereShell, 2.0f, 1.0f)}), b, origin, reversed);
        ASSERT_EQ(a.position, b.position);
        const float distance = glm::length(a.position - origin);
        // The small margin absorbs the rounding from adding the origin and subtracting it again.
        ASSERT_GE(distance, 1.0f - 1e-5f);
        ASSERT_LE(distance, 2.0f + 1e-5f);
    }
    // Equal states show that the order of the radii doesn't change the number of draws either.
    EXPECT_EQ(forward, reversed);
}

// A negative radius counts as zero. Taken as it stands, -3 would place particles up to 3 units
// away on the opposite side, so the test asks for exact equality with the origin.
TEST(VFXParticleTest, SphereShellOfRadiusZeroAndNegativeRadiiStayAtTheOrigin) {
    const glm::vec3 origin(1.0f, 2.0f, 3.0f);
    for (const glm::vec2 radii : {glm::vec2(0.0f, 0.0f), glm::vec2(-3.0f, -1.0f), glm::vec2(-3.0f, 0.0f)}) {
        std::mt19937 generator = FreshGenerator();
        for (int i = 0; i < 100; ++i) {
            CPUParticle slot;
            SpawnVFXParticle(Emitter({Scalars(T::SpawnSphereShell, radii.x, radii.y)}), slot, origin, generator);
            ASSERT_EQ(slot.position, origin) << radii.x << " " << radii.y;
        }
    }
}

// The box puts the particle between 50 and 60 on each axis, then the disc module places it again
// relative to the origin. If the disc added to the earlier position instead, both the height and
// the distance check would fail.
TEST(VFXParticleTest, SphereShellReplacesAnEarlierPositionAndTheDiscKeepsTheOriginsHeight) {
    const glm::vec3 origin(0.5f, 4.0f, -2.0f);
    std::mt19937 generator = FreshGenerator();
    for (int i = 0; i < 2000; ++i) {
        CPUParticle slot;
        SpawnVFXParticle(
            Emitter({Module(T::SpawnPositionBox, glm::vec3(50.0f), glm::vec3(60.0f)), Scalars(T::SpawnDisc, 3.0f)}),
            slot, origin, generator);
        ASSERT_EQ(slot.position.y, origin.y);
        // The disc lies in the xz plane, so its radius is measured without y.
        const float r = std::hypot(slot.position.x - origin.x, slot.position.z - origin.z);
        ASSERT_LE(r, 3.0f + 1e-5f);
    }
    // Three box draws and two disc draws per spawn.
    EXPECT_EQ(generator, Advanced(2000 * 5));
}

// One step of a particle through a single module; the table's values are
// exact in floats. The particle starts at `position` with `velocity`,
// age 1 of lifetime 4 (t = 0.25), and steps dt = 0.5.
struct StepCase {
    const char* name;
    VFXModule module;
    glm::vec3 position;
    glm::vec3 velocity;
    glm::vec3 velocityAfter;  // position after = position + velocityAfter * 0.5
    // These defaults are what an untouched particle holds, so a row names only what its module
    // changes, and the same checks catch a module that writes a field it shouldn't.
    float rotationAfter = 0.0f;
    float sizeAfter = 1.0f;
    glm::vec4 colorAfter{1.0f};
};

VFXModule Colors(T type, glm::vec4 a, glm::vec4 b) {
    VFXModule m = Module(type);
    m.colorA = a;
    m.colorB = b;
    return m;
}

// Keys and values pair up by index. The particle's life fraction is the t at which the gradient is
// read.
VFXModule Gradient(T type, std::vector<float> keys, std::vector<glm::vec4> values) {
    VFXModule m = Module(type);
    m.gradientKeys = std::move(keys);
    m.gradientValues = std::move(values);
    return m;
}

// Velocity changes first and the position then moves by the new velocity. For the acceleration
// row, (1, 0, 0) + (2, 4, -6) * 0.5 = (2, 2, -3), and the particle moves by half of that. Drag
// scales the velocity by 1 - drag * dt, held between 0 and 1: drag 1 gives 0.5, drag 3 stops the
// particle instead of reversing it, and drag -2 leaves it unchanged.
TEST(VFXParticleTest, UpdateModulesActBeforeIntegration) {
    const glm::vec3 zero(0.0f);
    // For attractors and vortices scalarA is the strength and scalarB the reach, where 0 means no
    // falloff. The attractor 4 away with reach 8 keeps half its pull: 2 * 0.5 * 0.5 = 0.5. A
    // vortex pushes along the cross product of its unit axis and the direction outward from the
    // axis: (0, 1, 0) x (1, 0, 0) = (0, 0, -1), times 2 * 0.5. Distance along the axis doesn't
    // count, so the 7 in z plays no part in the second vortex row. Without an axis or an outward
    // direction nothing is added.
    const StepCase cases[] = {
        {"acceleration", Module(T::Acceleration, {2.0f, 4.0f, -6.0f}), zero, {1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, -3.0f}},
        {"gravity", Scalars(T::Gravity, -4.0f), zero, {1.0f, 0.0f, 0.0f}, {1.0f, -2.0f, 0.0f}},
        {"drag", Scalars(T::Drag, 1.0f), zero, {2.0f, 4.0f, -8.0f}, {1.0f, 2.0f, -4.0f}},
        {"drag beyond a full stop", Scalars(T::Drag, 3.0f), zero, {2.0f, 4.0f, -8.0f}, zero},
        {"negative drag", Scalars(T::Drag, -2.0f), zero, {2.0f, 4.0f, -8.0f}, {2.0f, 4.0f, -8.0f}},
        {"colour over life",
         Colors(T::ColorOverLife, {0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f}),
         zero,
         zero,
         zero,
         0.0f,
         1.0f,
         {0.25f, 0.75f, 0.0f, 0.75f}},
        {"size over life", Scalars(T::SizeOverLife, 1.0f, 3.0f), zero, zero, zero, 0.0f, 1.5f},
        {"spin", Scalars(T::Spin, 2.0f), zero, zero, zero, 1.0f},
        {"face velocity",
         Module(T::FaceVelocity),
         zero,
         {1.0f, 5.0f, 0.0f},
         {1.0f, 5.0f, 0.0f},
         std::atan2(1.0f, 0.0f)},
        {"face velocity when barely moving",
         Module(T::FaceVelocity),
         zero,
         {0.0005f, 5.0f, 0.0f},
         {0.0005f, 5.0f, 0.0f}},
        {"attractor", Module(T::Attractor, {4.0f, 0.0f, 0.0f}, zero, 2.0f, 0.0f), zero, zero, {1.0f, 0.0f, 0.0f}},
        {"attractor half way out",
         Module(T::Attractor, {4.0f, 0.0f, 0.0f}, zero, 2.0f, 8.0f),
         zero,
         zero,
         {0.5f, 0.0f, 0.0f}},
        {"attractor out of reach", Module(T::Attractor, {4.0f, 0.0f, 0.0f}, zero, 2.0f, 2.0f), zero, zero, zero},
        {"attractor at its point",
         Module(T::Attractor, {4.0f, 0.0f, 0.0f}, zero, 2.0f, 0.0f),
         {4.0f, 0.0f, 0.00005f},
         zero,
         zero},
        {"vortex",
         Module(T::Vortex, {0.0f, 2.0f, 0.0f}, {0.0f, 5.0f, 0.0f}, 2.0f, 0.0f),
         {1.0f, 0.0f, 0.0f},
         zero,
         {0.0f, 0.0f, -1.0f}},
        {"vortex half way out",
         Module(T::Vortex, {0.0f, 0.0f, -3.0f}, zero, 4.0f, 2.0f),
         {0.0f, 1.0f, 7.0f},
         zero,
         {1.0f, 0.0f, 0.0f}},
        {"vortex without an axis", Module(T::Vortex, zero, zero, 2.0f, 0.0f), {1.0f, 0.0f, 0.0f}, zero, zero},
        {"vortex on its axis", Module(T::Vortex, {0.0f, 1.0f, 0.0f}, zero, 2.0f, 0.0f), {0.0f, 3.0f, 0.0f}, zero, zero},
        {"colour gradient",
         Gradient(T::ColorGradient, {0.0f, 0.5f}, {glm::vec4(0.0f), glm::vec4(1.0f, 0.5f, 0.0f, 1.0f)}),
         zero,
         zero,
         zero,
         0.0f,
         1.0f,
         {0.5f, 0.25f, 0.0f, 0.5f}},
        {"size gradient", Gradient(T::SizeGradient, {0.0f, 1.0f}, {glm::vec4(2.0f, 9.0f, 9.0f, 9.0f), glm::vec4(6.0f)}),
         zero, zero, zero, 0.0f, 3.0f},
        // Modules of other phases and unknown types leave the step alone.
        {"spawn colour",
         Colors(T::SpawnColor, glm::vec4(0.0f), glm::vec4(0.0f)),
         zero,
         {1.0f, 0.0f, 0.0f},
         {1.0f, 0.0f, 0.0f}},
        {"spawn velocity box", Module(T::SpawnVelocityBox, glm::vec3(5.0f), glm::vec3(5.0f)), zero, zero, zero},
        {"sub-emitter", Scalars(T::SubEmitterOnDeath, 5.0f), zero, zero, zero},
        {"type 23", Module(static_cast<T>(23), glm::vec3(5.0f)), zero, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {"type 255", Scalars(static_cast<T>(255), 5.0f), zero, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
    };
    // Age 1 of 4 gives t = 0.25, so the size row blends to 1 + (3 - 1) * 0.25 = 1.5. The colour
    // gradient ends at key 0.5, so t is half way along it, and the size gradient reads only the x
    // channel: 2 + (6 - 2) * 0.25 = 3. Facing takes its angle from x and z; the vertical 5 neither
    // affects it nor counts as movement.
    for (const StepCase& c : cases) {
        CPUParticle p;
        p.position = c.position;
        p.velocity = c.velocity;
        p.age = 1.0f;
        p.lifetime = 4.0f;
        p.alive = 1;
        UpdateVFXParticle(Emitter({c.module}), p, 0.5f);
        EXPECT_EQ(p.velocity, c.velocityAfter) << c.name;
        // Uses the velocity after the modules. Moving by the old velocity would put the
        // accelerated particle at x = 0.5 instead of 1.
        EXPECT_EQ(p.position, c.position + c.velocityAfter * 0.5f) << c.name;
        EXPECT_EQ(p.rotation, c.rotationAfter) << c.name;
        EXPECT_EQ(p.size, c.sizeAfter) << c.name;
        EXPECT_EQ(p.color, c.colorAfter) << c.name;
        EXPECT_EQ(p.age, 1.5f) << c.name;
        EXPECT_TRUE(p.alive) << c.name;
        EXPECT_FALSE(p.collided) << c.name;
    }
}

TEST(VFXParticleTest, CurlNoiseModuleAddsTheFieldAtTheOffsetPositionScaledByStrengthAndStep) {
    const glm::vec3 position(1.5f, -2.25f, 2.0f);
    const glm::vec3 offset(0.0f, 0.0f, 1.0f);  // the field is read at (1.5, -2.25, 3)
    // The field at (1.5, -2.25, 3) with scale 0.5, worked out by hand from
    // the hash: (-1, -0.88241160, -0.71936196).
    const glm::vec3 field(-1.0f, std::bit_cast<float>(0xbf61e5bau), std::bit_cast<float>(0xbf38281bu));
    CPUParticle p;
    p.position = position;
    p.alive = 1;
    UpdateVFXParticle(Emitter({Module(T::CurlNoise, offset, glm::vec3(0.0f), 4.0f, 0.5f)}), p, 0.5f);
    // Strength 4 and step 0.5 double the field, so x becomes -2. The offset only moves the point
    // where the field is read, never the particle.
    EXPECT_EQ(p.velocity, field * 4.0f * 0.5f);
    // Without a positive scale the field is read at scale 1.
    for (const float scale : {0.0f, -2.0f}) {
        CPUParticle a;
        a.position = position;
        a.alive = 1;
        CPUParticle b = a;
        UpdateVFXParticle(Emitter({Module(T::CurlNoise, offset, glm::vec3(0.0f), 4.0f, scale)}), a, 0.5f);
        UpdateVFXParticle(Emitter({Module(T::CurlNoise, offset, glm::vec3(0.0f), 4.0f, 1.0f)}), b, 0.5f);
        EXPECT_EQ(a.velocity, b.velocity) << scale;
        // Without this check, a module that did nothing for such scales on either particle would
        // pass the comparison above.
        EXPECT_NE(a.velocity, glm::vec3(0.0f)) << scale;
    }
}

// The fraction is age / lifetime, held to at most 1, and is read before dt is added. A lifetime
// near zero, zero or negative gives 1: at age 0 and lifetime 0.0001 plain division would give 0,
// and with lifetime 0 it would give NaN.
TEST(VFXParticleTest, LifeFractionIsTakenOnceBeforeAgeingAndIsOneForAnInstantLifetime) {
    // Fading from 0 to 1 makes each colour channel equal t, so the result shows the fraction
    // directly.
    const VFXModule fade = Colors(T::ColorOverLife, glm::vec4(0.0f), glm::vec4(1.0f));
    const struct {
        float age;
        float lifetime;
        float t;
        bool aliveAfter;
    } cases[] = {
        {0.0f, 4.0f, 0.0f, true},    // a new particle is at t = 0 in its first step
        {3.0f, 4.0f, 0.75f, false},  // the step that ages it to its lifetime kills it
        {6.0f, 4.0f, 1.0f, false},   // clamped
        {0.0f, 0.0001f, 1.0f, false}, {0.0f, 0.0f, 1.0f, false}, {0.0f, -1.0f, 1.0f, false},
    };
    for (const auto& c : cases) {
        CPUParticle p;
        p.age = c.age;
        p.lifetime = c.lifetime;
        p.alive = 1;
        // Two fades: the second must see the same t as the first.
        UpdateVFXParticle(Emitter({fade, Scalars(T::SizeOverLife, 0.0f, 1.0f)}), p, 1.0f);
        EXPECT_EQ(p.color, glm::vec4(c.t)) << c.age << "/" << c.lifetime;
        EXPECT_EQ(p.size, c.t) << c.age << "/" << c.lifetime;
        // Age advances even in the step that kills the particle.
        EXPECT_EQ(p.age, c.age + 1.0f);
        EXPECT_EQ(static_cast<bool>(p.alive), c.aliveAfter) << c.age << "/" << c.lifetime;
    }
}

// The particle moves first, then collisions look at where it ended. In the plane bounce y goes
// from 0.25 to -0.25, is put back on the plane at 0, and the speed of -1 returns as 0.5, while x
// keeps its speed. A particle moving away is left alone even below the plane or inside the sphere,
// otherwise one already on its way out would be caught again.
TEST(VFXParticleTest, CollisionsBounceOrKillAfterIntegration) {
    // Steps of dt 0.5 from the given state; restitution 0 kills at once and
    // ends the collision loop (the sphere after the plane then has no say).
    const VFXModule plane = Scalars(T::CollidePlane, 0.0f, 0.5f);
    const VFXModule killingPlane = Scalars(T::CollidePlane, 0.0f, 0.0f);
    // In the bounce row the particle reaches x = 0.5, inside radius 2 and heading for the centre.
    // It is moved out to the surface at x = 2 and leaves at half speed.
    const VFXModule sphere = Module(T::CollideSphere, glm::vec3(0.0f), glm::vec3(0.0f), 2.0f, 0.5f);
    // Encloses the particle that the plane kills. Were the loop to go on, this sphere would move
    // it to the surface and reverse its velocity, so the unchanged state in that row proves the
    // loop ended.
    const VFXModule bigSphere = Module(T::CollideSphere, {0.0f, -10.0f, 0.0f}, glm::vec3(0.0f), 100.0f, 1.0f);
    const struct {
        const char* name;
        std::vector<VFXModule> modules;
        glm::vec3 position;
        glm::vec3 velocity;
        glm::vec3 positionAfter;
        glm::vec3 velocityAfter;
        bool collided;
        bool alive;
    } cases[] = {
        {"plane bounce",
         {plane},
         {0.0f, 0.25f, 0.0f},
         {1.0f, -1.0f, 0.0f},
         {0.5f, 0.0f, 0.0f},
         {1.0f, 0.5f, 0.0f},
         true,
         true},
        {"plane, rising",
         {plane},
         {0.0f, -2.0f, 0.0f},
         {0.0f, 1.0f, 0.0f},
         {0.0f, -1.5f, 0.0f},
         {0.0f, 1.0f, 0.0f},
         false,
         true},
        {"plane, above",
         {plane},
         {0.0f, 2.0f, 0.0f},
         {0.0f, -1.0f, 0.0f},
         {0.0f, 1.5f, 0.0f},
         {0.0f, -1.0f, 0.0f},
         false,
         true},
        {"plane kills",
         {killingPlane, bigSphere},
         {0.0f, 0.25f, 0.0f},
         {0.0f, -1.0f, 0.0f},
         {0.0f, -0.25f, 0.0f},
         {0.0f, -1.0f, 0.0f},
         true,
         false},
        {"sphere bounce",
         {sphere},
         {1.0f, 0.0f, 0.0f},
         {-1.0f, 0.0f, 0.0f},
         {2.0f, 0.0f, 0.0f},
         {0.5f, 0.0f, 0.0f},
         true,
         true},
        {"sphere, leaving from inside",
         {sphere},
         {0.5f, 0.0f, 0.0f},
         {1.0f, 0.0f, 0.0f},
         {1.0f, 0.0f, 0.0f},
         {1.0f, 0.0f, 0.0f},
         false,
         true},
        {"sphere kills",
         {Module(T::CollideSphere, glm::vec3(0.0f), glm::vec3(0.0f), 2.0f, 0.0f), Scalars(T::CollidePlane, 1.0f, 0.5f)},
         {1.0f, 1.0f, 0.0f},
         {-1.0f, -1.0f, 0.0f},
         {0.5f, 0.5f, 0.0f},
         {-1.0f, -1.0f, 0.0f},
         true,
         false},
        {"sphere without a radius",
         {Module(T::CollideSphere, glm::vec3(0.0f), glm::vec3(0.0f), 0.0f, 0.5f)},
         {0.0f, 0.0f, 0.0f},
         {-1.0f, 0.0f, 0.0f},
         {-0.5f, 0.0f, 0.0f},
         {-1.0f, 0.0f, 0.0f},
         false,
         true},
    };
    for (const auto& c : cases) {
        CPUParticle p;
        p.position = c.position;
        p.velocity = c.velocity;
        // Long enough that age can't end the particle in this step; a death here comes from a
        // collision.
        p.lifetime = 10.0f;
        p.alive = 1;
        p.collided = 1;  // cleared at the start of every step
        UpdateVFXParticle(Emitter(c.modules), p, 0.5f);
        EXPECT_EQ(p.position, c.positionAfter) << c.name;
        EXPECT_EQ(p.velocity, c.velocityAfter) << c.name;
        EXPECT_EQ(static_cast<bool>(p.collided), c.collided) << c.name;
        EXPECT_EQ(static_cast<bool>(p.alive), c.alive) << c.name;
        EXPECT_EQ(p.age, 0.5f) << c.name;
    }
}

TEST(VFXParticleTest, BatchStepEqualsOneStepPerParticle) {
    // Every update and collision module, some killing, over particles in
    // varied states; a batch of the live slots must give bit for bit what
    // one call per slot gives.
    VFXModule gradient = Gradient(T::ColorGradient, {0.0f, 0.5f, 1.0f},
                                  {glm::vec4(1.0f), glm::vec4(0.5f, 0.0f, 1.0f, 0.5f), glm::vec4(0.0f)});
    // The first plane kills what falls below -1, and the later sphere and plane bounce the
    // survivors, so the batch must skip the remaining collisions for a killed particle while its
    // neighbours go on.
    const VFXEmitterDesc desc = Emitter({
        Module(T::Acceleration, {0.5f, 0.0f, -0.25f}),
        Scalars(T::Gravity, -9.0f),
        Scalars(T::Drag, 0.3f),
        Colors(T::ColorOverLife, glm::vec4(1.0f), glm::vec4(0.0f, 0.5f, 1.0f, 0.0f)),
        Scalars(T::SizeOverLife, 0.5f, 0.1f),
        Scalars(T::Spin, 3.0f),
        Module(T::CurlNoise, {0.1f, 0.2f, 0.3f}, glm::vec3(0.0f), 2.0f, 0.7f),
        Module(T::Attractor, {1.0f, 2.0f, 3.0f}, glm::vec3(0.0f), 4.0f, 6.0f),
        Module(T::Vortex, {0.0f, 1.0f, 0.2f}, {0.5f, 0.0f, 0.5f}, 3.0f, 5.0f),
        Module(T::FaceVelocity),
        gradient,
        Gradient(T::SizeGradient, {0.0f, 1.0f}, {glm::vec4(0.2f), glm::vec4(0.9f)}),
        Scalars(T::CollidePlane, -1.0f, 0.0f),
        Module(T::CollideSphere, {0.0f, 0.0f, 0.0f}, glm::vec3(0.0f), 1.5f, 0.4f),
        Scalars(T::CollidePlane, 0.5f, 0.6f),
    });
    // A fixed seed repeats the same pool on each run of a given library. The standard leaves the
    // distribution's algorithm open, so the closing checks ask for rough counts instead of exact
    // ones.
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    std::vector<CPUParticle> pool(500);
    for (CPUParticle& p : pool) {
        p.position = {value(generator), value(generator), value(generator)};
        p.velocity = {value(generator), value(generator), value(generator)};
        p.age = std::fabs(value(generator));
        // Ages and lifetimes both reach about 3, so many particles are past their end already and
        // die by age. The added 0.05 keeps each lifetime above zero.
        p.lifetime = std::fabs(value(generator)) + 0.05f;
        // About one slot in six starts dead, which leaves gaps in the list of slots.
        p.alive = value(generator) > -2.0f ? 1 : 0;
    }
    // The copy has to be made before the loop below, which steps pool in place.
    std::vector<CPUParticle> batch = pool;
    std::vector<std::uint32_t> slots;
    for (std::uint32_t j = 0; j < pool.size(); ++j) {
        if (pool[j].alive) {
            UpdateVFXParticle(desc, pool[j], 1.0f / 30.0f);
            // The slot is listed even if this step killed it, because the batch has to step the
            // same particles from their earlier state.
            slots.push_back(j);
        }
    }
    // Working space supplied by the caller, with one entry per listed slot and not per pool slot.
    std::vector<float> fractions(slots.size());
    UpdateVFXParticles(desc, batch, slots, fractions, 1.0f / 30.0f);
    int killed = 0;
    int collided = 0;
    // Covers the whole pool, so a batch that touched a slot outside its list would fail here too.
    for (std::size_t j = 0; j < pool.size(); ++j) {
        ASSERT_EQ(batch[j].position, pool[j].position) << j;
        ASSERT_EQ(batch[j].velocity, pool[j].velocity) << j;
        ASSERT_EQ(batch[j].color, pool[j].color) << j;
        ASSERT_EQ(batch[j].size, pool[j].size) << j;
        ASSERT_EQ(batch[j].rotation, pool[j].rotation) << j;
        ASSERT_EQ(batch[j].age, pool[j].age) << j;
        ASSERT_EQ(batch[j].alive, pool[j].alive) << j;
        ASSERT_EQ(batch[j].collided, pool[j].collided) << j;
        // Membership in slots separates particles killed by this step from those that were dead at
        // the start.
        killed += std::count(slots.begin(), slots.end(), j) != 0 && !pool[j].alive ? 1 : 0;
        collided += pool[j].collided ? 1 : 0;
    }
    // Guards the comparison itself: without deaths and collisions, equal results would say nothing
    // about those paths.
    EXPECT_GT(killed, 0);
    EXPECT_GT(collided, killed / 2);
}

}  // namespace
}  // namespace kavo::rhi
