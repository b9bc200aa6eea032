/*
 * Checks, with plain CPU calls and no device, how GPU particles get their starting state. Emitter
 * parameters come either from the renderer settings or from a VFX asset mapped into a set of
 * emitters, and SeedGPUParticles then fills an array from one emitter's parameters. The settings
 * path is followed through to the seeded particles, the spawn shapes are seeded from parameters
 * written by hand, and the asset tests stop at the emitter set. Each test builds its own data, so
 * their order does not matter.
 */
#include "engine/rhi/private/particles/gpu_particle_seeding.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "engine/rhi/particles/vfx/vfx_presets.h"
#include "engine/rhi/private/particles/two_jet_vfx_system.h"

namespace kavo::rhi {
namespace {

TEST(GPUParticleSeedingTest, PackColorRGBA8ClampsRoundsAndPutsRedLow) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The bytes run red, green, blue, alpha from the lowest up. For example (2, -1, 0.5, 1) clamps
    // and rounds to FF, 00, 80, FF, which reads as 0xFF8000FF.
    const struct {
        glm::vec4 color;
        std::uint32_t packed;
    } cases[] = {
        {{1.0f, 0.0f, 0.0f, 0.0f}, 0x000000FFu},   {{0.0f, 0.0f, 0.0f, 1.0f}, 0xFF000000u},
        {{2.0f, -1.0f, 0.5f, 1.0f}, 0xFF8000FFu},   // 0.5 x 255 + 0.5 = 128
        {{1.0f, 0.85f, 0.25f, 1.0f}, 0xFF40D9FFu},  // 217.25, 64.25
        {{0.1f, 0.2f, 0.9f, 0.0f}, 0x00E6331Au},    // 26, 51.5 -> 51, 230
        {{nan, 0.0f, 0.0f, 1.0f}, 0xFF000000u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackColorRGBA8(c.color), c.packed) << c.color.r << " " << c.color.g << " " << c.color.b;
    }
}

TEST(GPUParticleSeedingTest, DefaultSettingsEmitterMatchesTheSettings) {
    RendererSettings settings;
    settings.particlesGpu = 1000;
    const GPUEmitterParams em = BuildGPUEmitterParams(settings);
    EXPECT_EQ(em.emitterOrigin, glm::vec3(0.0f, 1.0f, -1.0f));
    EXPECT_EQ(em.gravity, -6.0f);
    EXPECT_EQ(em.drag, 0.1f);
    EXPECT_EQ(em.emitterSize, glm::vec3(0.5f));
    EXPECT_EQ(em.attractorPos, glm::vec3(0.0f, 2.0f, -1.0f));
    EXPECT_EQ(em.attractorStrength, 0.0f);
    EXPECT_EQ(em.coneAxis, glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(em.coneAngle, 1.2f);
    EXPECT_EQ(em.curlStrength, 0.0f);
    EXPECT_EQ(em.speedMin, 3.3f);
    EXPECT_EQ(em.speedMax, 6.4f);
    // Shape 0 is a point: the size of 0.5 above is carried along, but the next test finds no spawn
    // offset from it.
    EXPECT_EQ(em.emitterShape, 0u);
    EXPECT_EQ(em.modeFlags, 0u);
    EXPECT_EQ(em.colorStart, 0xFFFFFFFFu);
    EXPECT_EQ(em.colorEnd, 0xFFFFFFFFu);
    EXPECT_EQ(em.sizeStart, 0.1f);
    EXPECT_EQ(em.sizeEnd, 0.0f);
    EXPECT_EQ(em.particleStart, 0u);
    EXPECT_EQ(em.particleCount, 1000u);
    // Zero leaves the life to the seeding, which spreads it from 3.6 to 4.4 in the next test. A
    // positive lifetime is taken as it is, as the spawn shape test shows with 2.
    EXPECT_EQ(em.lifetime, 0.0f);

    settings.particlesColorMode = true;
    settings.particlesSizeMode = true;
    // Bit 1 is the colour mode and bit 2 the size mode, so both together give 3.
    EXPECT_EQ(BuildGPUEmitterParams(settings).modeFlags, 3u);
}

TEST(GPUParticleSeedingTest, ThousandDefaultParticlesFlyInTheConeSpreadOverTheirLives) {
    RendererSettings settings;
    settings.particlesGpu = 1000;
    const GPUEmitterParams em = BuildGPUEmitterParams(settings);
    std::vector<Particle> particles(1000);
    SeedGPUParticles(particles, em);
    for (std::size_t i = 0; i < particles.size(); ++i) {
        const Particle& p = particles[i];
        const float age = p.positionAge.w;
        const float life = p.velocityLife.w;
        ASSERT_EQ(p.sizeRotAlive.z, 1.0f) << i;
        ASSERT_GE(life, 3.6f) << i;
        ASSERT_LE(life, 4.4f) << i;
        // Each particle sits in the middle of its own thousandth of a life: number 0 at 0.0005 of
        // it, number 999 at 0.9995. The pool thus starts evenly aged, with no particle exactly at
        // birth or already at its end.
        ASSERT_NEAR(age, (static_cast<float>(i) + 0.5f) / 1000.0f * life, 1e-5f) << i;
        // Undo gravity to recover the launch velocity: it lies in the cone about +y.
        const glm::vec3 launch(p.velocityLife.x, p.velocityLife.y - em.gravity * age, p.velocityLife.z);
        const float speed = glm::length(launch);
        ASSERT_GE(speed, 3.3f - 1e-4f) << i;
        ASSERT_LE(speed, 6.4f + 1e-4f) << i;
        // Rounding can push the cosine just past 1, where acos returns NaN and the comparison
        // would fail, hence the clamp. The axis is +y, so y over speed is the cosine of the angle
        // to it.
        ASSERT_LE(std::acos(std::clamp(launch.y / speed, -1.0f, 1.0f)), 1.2f + 1e-3f) << i;
        // A point emitter: the particle sits where the launch took it from the origin.
        const glm::vec3 expected =
            em.emitterOrigin + launch * age + glm::vec3(0.0f, 0.5f * em.gravity * age * age, 0.0f);
        // The emitter's drag is 0.1, yet neither this path nor the launch velocity recovered above
        // allows for it. Seeding therefore follows gravity alone, and applying drag there would
        // break these checks.
        ASSERT_NEAR(glm::length(glm::vec3(p.positionAge) - expected), 0.0f, 1e-3f) << i;
        const float size = p.sizeRotAlive.x;
        ASSERT_EQ(p.sizeRotAlive.w, size);
        ASSERT_GE(size, 0.07f);
        ASSERT_LE(size, 0.13f);
        // The rotation grows by a fixed step per index and is not wrapped to one turn: particle
        // 999 has about 2397.6.
        ASSERT_FLOAT_EQ(p.sizeRotAlive.y, 2.3999631f * static_cast<float>(i));
        // The emitter's packed colours are white and the colour mode is off, so this red of 1.5
        // comes from the seeding itself. It is a float colour and may exceed 1.
        ASSERT_EQ(p.color.r, 1.5f);
        ASSERT_EQ(p.color.a, 1.0f);
    }
    // Particle 0: a1 = a2 = a3 = 0, so the launch is along the axis at the
    // mix of speeds by fract(0.41), its life is 3.6 and its age 0.5/1000 of it.
    EXPECT_FLOAT_EQ(particles[0].velocityLife.w, 3.6f);
    EXPECT_FLOAT_EQ(particles[0].positionAge.w, 0.0005f * 3.6f);
    EXPECT_FLOAT_EQ(particles[0].velocityLife.x, 0.0f);
    EXPECT_EQ(particles[0].color, glm::vec4(1.5f, 0.55f, 0.12f, 1.0f));
    EXPECT_FLOAT_EQ(particles[0].sizeRotAlive.x, 0.07f);
}

TEST(GPUParticleSeedingTest, SpawnShapesKeepToTheirVolumeAndRangeToTheArray) {
    GPUEmitterParams em;
    em.emitterOrigin = glm::vec3(2.0f, 3.0f, 4.0f);
    em.emitterSize = glm::vec3(1.0f, 2.0f, 3.0f);
    // Without speed or gravity a particle stays where it spawned whatever its age, so its position
    // shows the spawn offset alone.
    em.speedMin = em.speedMax = 0.0f;
    em.gravity = 0.0f;
    em.lifetime = 2.0f;
    em.particleStart = 10;
    // The range asks for indices 10 to 509, but the array below ends at 399, so 390 particles are
    // seeded and nothing may be written past the end.
    em.particleCount = 500;
    const struct {
        std::uint32_t shape;
        // Selects the bound to check: length for the sphere, each axis for the rest. Shape 7 is
        // held to the same bound as the box, shape 2.
        bool sphere;
    } shapes[] = {{1, true}, {2, false}, {7, false}};
    for (const auto& s : shapes) {
        em.emitterShape = s.shape;
        std::vector<Particle> particles(400);  // shorter than the range: the rest is left out
        SeedGPUParticles(particles, em);
        // A range that starts at 10 must not mark the entries in front of it alive, since they may
        // belong to another emitter.
        for (std::size_t i = 0; i < 10; ++i) {
            ASSERT_EQ(particles[i].sizeRotAlive.z, 0.0f) << "before the range, shape " << s.shape;
        }
        for (std::size_t i = 10; i < particles.size(); ++i) {
            // Dividing by the size, which acts as half extents, turns the stretched sphere into a
            // unit sphere and the box into a cube from -1 to 1.
            const glm::vec3 rel = (glm::vec3(particles[i].positionAge) - em.emitterOrigin) / em.emitterSize;
            ASSERT_EQ(particles[i].velocityLife.w, 2.0f);
            if (s.sphere) {
                ASSERT_LE(glm::length(rel), 1.0f + 1e-4f) << i;
            } else {
                ASSERT_LE(std::fabs(rel.x), 1.0f + 1e-5f) << i;
                ASSERT_LE(std::fabs(rel.y), 1.0f + 1e-5f) << i;
                ASSERT_LE(std::fabs(rel.z), 1.0f + 1e-5f) << i;
            }
        }
    }
}

TEST(GPUParticleSeedingTest, SparksMapsToOneBoxEmitter) {
    const GPUEmitterSet set = MapVFXSystemToGPUEmitters(MakeSparksVFXSystem(), glm::vec3(0.0f, 1.0f, -1.0f));
    ASSERT_EQ(set.emitterCount, 1u);
    EXPECT_EQ(set.particleCount, 256u);
    const GPUEmitterParams& em = set.emitters[0];
    EXPECT_EQ(em.emitterShape, 2u);
    EXPECT_NEAR(glm::length(em.emitterOrigin - glm::vec3(0.0f, 1.0f, -1.0f)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::length(em.emitterSize - glm::vec3(0.1f, 0.0f, 0.1f)), 0.0f, 1e-6f);
    EXPECT_EQ(em.coneAxis, glm::vec3(0.0f, 1.0f, 0.0f));
    // The cone opens from the middle launch speed, 2.75 between 1.5 and 4, to a sideways reach of
    // sqrt(4.5), about 2.12. The ratio is about 0.771 and its arctangent about 0.657.
    EXPECT_NEAR(em.coneAngle, std::atan2(std::sqrt(4.5f), 2.75f), 1e-5f);
    EXPECT_NEAR(em.coneAngle, 0.657f, 1e-3f);
    EXPECT_FLOAT_EQ(em.speedMin, 1.5f);
    EXPECT_FLOAT_EQ(em.speedMax, 4.0f);
    EXPECT_EQ(em.modeFlags, 3u);
    EXPECT_EQ(em.colorStart, PackColorRGBA8({1.0f, 0.85f, 0.25f, 1.0f}));
    EXPECT_EQ(em.colorEnd, PackColorRGBA8({1.0f, 0.2f, 0.1f, 0.0f}));
    EXPECT_EQ(em.sizeStart, 0.25f);
    EXPECT_EQ(em.sizeEnd, 0.0f);
    EXPECT_EQ(em.gravity, -6.0f);
    EXPECT_EQ(em.drag, 0.5f);
    EXPECT_EQ(em.lifetime, 1.5f);
    EXPECT_EQ(em.particleStart, 0u);
    EXPECT_EQ(em.particleCount, 256u);
    EXPECT_EQ(em.attractorStrength, 0.0f);
    EXPECT_EQ(em.curlStrength, 0.0f);
}

TEST(GPUParticleSeedingTest, EmittersAreGrantedWhatThePoolHasLeft) {
    // The pool holds 4096 particles and is handed out in emitter order: 2000 and 2000 leave 96 for
    // the third. An emitter that is granted 0 still counts as one of the set, so the second case
    // has two emitters.
    const struct {
        std::vector<std::uint32_t> maxParticles;
        std::vector<std::uint32_t> granted;
    } cases[] = {
        {{2000, 2000, 2000}, {2000, 2000, 96}},
        {{4096, 10}, {4096, 0}},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}},  // eight emitters at most
    };
    for (const auto& c : cases) {
        VFXSystemAsset asset;
        for (std::uint32_t max : c.maxParticles) {
            VFXEmitterDesc desc;
            desc.maxParticles = max;
            asset.emitters.push_back(desc);
        }
        const GPUEmitterSet set = MapVFXSystemToGPUEmitters(asset, glm::vec3(0.0f));
        ASSERT_EQ(set.emitterCount, c.granted.size());
        std::uint32_t start = 0;
        for (std::size_t i = 0; i < c.granted.size(); ++i) {
            // The ranges lie back to back, so each start is the sum of the grants before it: 0,
            // 2000 and 4000 in the first case. An overlap would let two emitters seed the same
            // particles.
            EXPECT_EQ(set.emitters[i].particleStart, start) << i;
            EXPECT_EQ(set.emitters[i].particleCount, c.granted[i]) << i;
            // No modules: a point emitter with no launch speed and both modes off.
            EXPECT_EQ(set.emitters[i].emitterShape, 0u);
            EXPECT_EQ(set.emitters[i].speedMax, 0.0f);
            EXPECT_EQ(set.emitters[i].modeFlags, 0u);
            EXPECT_EQ(set.emitters[i].lifetime, 2.0f);  // the descriptor's own
            start += c.granted[i];
        }
        EXPECT_EQ(set.particleCount, start);
    }
}

TEST(GPUParticleSeedingTest, LaterModulesOverwriteEarlierOnes) {
    VFXEmitterDesc desc;
    desc.lifetime = -1.0f;
    VFXModule size;
    size.type = VFXModuleType::SpawnSize;
    size.scalarA = 0.3f;
    VFXModule sizeOverLife;
    sizeOverLife.type = VFXModuleType::SizeOverLife;
    sizeOverLife.scalarA = 0.1f;
    sizeOverLife.scalarB = 0.4f;
    VFXModule spin;
    spin.type = VFXModuleType::Spin;
    VFXModule lifetime;
    lifetime.type = VFXModuleType::SpawnLifetime;
    lifetime.scalarA = 0.75f;
    VFXModule velocity;  // straight along +x at 2: no spread
    velocity.type = VFXModuleType::SpawnVelocityBox;
    // Equal corners give the velocity box no extent, so both speeds are 2 and the cone closes to
    // angle 0.
    velocity.vectorA = velocity.vectorB = glm::vec3(2.0f, 0.0f, 0.0f);
    // Order matters here: SizeOverLife comes after SpawnSize, so its 0.1 replaces the 0.3 as the
    // starting size. Spin changes none of the fields checked below.
    desc.modules = {size, sizeOverLife, spin, velocity};
    VFXSystemAsset asset;
    asset.emitters = {desc};
    // Copied by value, because the returned set is a temporary that is gone after this statement.
    GPUEmitterParams em = MapVFXSystemToGPUEmitters(asset, glm::vec3(5.0f)).emitters[0];
    EXPECT_EQ(em.sizeStart, 0.1f);
    EXPECT_EQ(em.sizeEnd, 0.4f);
    EXPECT_EQ(em.modeFlags, 2u);
    // Without a colour module the packed colour stays 0 and the colour bit is off, unlike the
    // settings path, which fills in white.
    EXPECT_EQ(em.colorStart, 0u);
    EXPECT_EQ(em.lifetime, 0.0f);  // the descriptor's -1 is not positive
    EXPECT_EQ(em.emitterOrigin, glm::vec3(5.0f));
    EXPECT_EQ(em.coneAxis, glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(em.coneAngle, 0.0f);
    EXPECT_EQ(em.speedMin, 2.0f);
    EXPECT_EQ(em.speedMax, 2.0f);

    // Added to the asset's own emitter, since `desc` was copied into it. The module's 0.75 then
    // takes the place of the descriptor's lifetime.
    asset.emitters[0].modules.push_back(lifetime);
    em = MapVFXSystemToGPUEmitters(asset, glm::vec3(0.0f)).emitters[0];
    EXPECT_EQ(em.lifetime, 0.75f);
}

TEST(GPUParticleSeedingTest, TwoJetAssetGivesTwoBoxEmittersSideBySide) {
    const VFXSystemAsset asset = MakeTwoJetVFXSystem();
    ASSERT_EQ(asset.emitters.size(), 2u);
    EXPECT_EQ(asset.emitters[0].name, "EmberJet");
    EXPECT_EQ(asset.emitters[1].name, "PlasmaJet");
    const GPUEmitterSet set = MapVFXSystemToGPUEmitters(asset, glm::vec3(0.0f, 1.0f, -1.0f));
    ASSERT_EQ(set.emitterCount, 2u);
    EXPECT_EQ(set.particleCount, 800u);
    const struct {
        // The origin passed in has x = 0, so the offsets of -1.3 and 1.3 come from the asset's own
        // spawn boxes.
        glm::vec3 centre;
        std::uint32_t start;
        float gravity, drag, lifetime, sizeStart, sizeEnd;
    } expected[] = {
        {{-1.3f, 1.0f, -1.0f}, 0, -7.0f, 0.3f, 1.8f, 0.18f, 0.0f},
        {{1.3f, 1.0f, -1.0f}, 400, -3.0f, 0.5f, 2.2f, 0.12f, 0.22f},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const GPUEmitterParams& em = set.emitters[i];
        EXPECT_NEAR(glm::length(em.emitterOrigin - expected[i].centre), 0.0f, 1e-5f) << i;
        EXPECT_NEAR(glm::length(em.emitterSize - glm::vec3(0.1f, 0.05f, 0.1f)), 0.0f, 1e-5f) << i;
        EXPECT_EQ(em.emitterShape, 2u);
        EXPECT_EQ(em.particleStart, expected[i].start);
        EXPECT_EQ(em.particleCount, 400u);
        EXPECT_EQ(em.gravity, expected[i].gravity);
        EXPECT_EQ(em.drag, expected[i].drag);
        EXPECT_EQ(em.lifetime, expected[i].lifetime);
        EXPECT_EQ(em.sizeStart, expected[i].sizeStart);
        EXPECT_EQ(em.sizeEnd, expected[i].sizeEnd);
        EXPECT_EQ(em.modeFlags, 3u);
        EXPECT_EQ(em.coneAxis, glm::vec3(0.0f, 1.0f, 0.0f));
    }
    EXPECT_FLOAT_EQ(set.emitters[0].speedMin, 3.0f);  // centre 4.5, half extent 1.5 along the axis
    EXPECT_FLOAT_EQ(set.emitters[0].speedMax, 6.0f);
}

}  // namespace
}  // namespace kavo::rhi
