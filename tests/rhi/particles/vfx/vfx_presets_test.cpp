/*
 * Pins the data that other code starts from: the contents of the sparks preset and the values a
 * default-constructed emitter, module and particle hold. Nothing is simulated; records are built
 * and compared field by field with exact equality. A deliberate change to the preset or to a
 * default has to be made here as well.
 */
#include "engine/rhi/particles/vfx/vfx_presets.h"

#include <gtest/gtest.h>

#include "engine/rhi/particles/cpu_particle.h"

namespace kavo::rhi {
namespace {

TEST(VFXPresetsTest, SparksIsOneSpriteEmitterWithSevenModules) {
    const VFXSystemAsset asset = MakeSparksVFXSystem();
    EXPECT_EQ(asset.reservedValue, 5.0f);
    EXPECT_TRUE(asset.reservedFlag);
    ASSERT_EQ(asset.emitters.size(), 1u);
    const VFXEmitterDesc& e = asset.emitters[0];
    EXPECT_EQ(e.name, "Sparks");
    EXPECT_EQ(e.maxParticles, 256u);
    EXPECT_EQ(e.spawnRate, 30.0f);
    EXPECT_EQ(e.burstCount, 0.0f);
    EXPECT_EQ(e.lifetime, 1.5f);
    EXPECT_EQ(e.kind, VFXRendererKind::Sprite);
    EXPECT_EQ(e.trailLength, 8u);

    const glm::vec4 white(1.0f);
    const glm::vec3 zero(0.0f);
    // One row per module, in list order, because modules run in that order. Fields a module
    // doesn't use are expected at their defaults. The spawn colour equals the start of the fade,
    // so a new particle doesn't jump in colour on its first step, and size shrinks from 0.25 to 0.
    const struct {
        VFXModuleType type;
        glm::vec3 vectorA, vectorB;
        glm::vec4 colorA, colorB;
        float scalarA, scalarB;
    } expected[] = {
        {VFXModuleType::SpawnPositionBox, {-0.1f, 0.0f, -0.1f}, {0.1f, 0.0f, 0.1f}, white, white, 1.0f, 0.0f},
        {VFXModuleType::SpawnVelocityBox, {-1.5f, 1.5f, -1.5f}, {1.5f, 4.0f, 1.5f}, white, white, 1.0f, 0.0f},
        {VFXModuleType::SpawnColor, zero, zero, {1.0f, 0.85f, 0.25f, 1.0f}, white, 1.0f, 0.0f},
        {VFXModuleType::Gravity, zero, zero, white, white, -6.0f, 0.0f},
        {VFXModuleType::Drag, zero, zero, white, white, 0.5f, 0.0f},
        {VFXModuleType::ColorOverLife, zero, zero, {1.0f, 0.85f, 0.25f, 1.0f}, {1.0f, 0.2f, 0.1f, 0.0f}, 1.0f, 0.0f},
        {VFXModuleType::SizeOverLife, zero, zero, white, white, 0.25f, 0.0f},
    };
    // Stops the test on a mismatch, since the loop below indexes expected by the module's
    // position.
    ASSERT_EQ(e.modules.size(), std::size(expected));
    for (std::size_t i = 0; i < e.modules.size(); ++i) {
        const VFXModule& m = e.modules[i];
        EXPECT_EQ(m.type, expected[i].type) << i;
        EXPECT_EQ(m.vectorA, expected[i].vectorA) << i;
        EXPECT_EQ(m.vectorB, expected[i].vectorB) << i;
        EXPECT_EQ(m.colorA, expected[i].colorA) << i;
        EXPECT_EQ(m.colorB, expected[i].colorB) << i;
        EXPECT_EQ(m.scalarA, expected[i].scalarA) << i;
        EXPECT_EQ(m.scalarB, expected[i].scalarB) << i;
        EXPECT_TRUE(m.gradientKeys.empty()) << i;
        EXPECT_TRUE(m.gradientValues.empty()) << i;
        EXPECT_EQ(m.targetEmitter, 0) << i;
    }
}

TEST(VFXPresetsTest, FreshRecordsHoldTheirDefaults) {
    // Nothing is assigned, so the checks see only what the type itself supplies. An emitter that
    // leaves out spawnRate gets 10 a second, unlike the 30 that sparks sets.
    const VFXEmitterDesc e;
    EXPECT_TRUE(e.name.empty());
    EXPECT_EQ(e.maxParticles, 256u);
    EXPECT_EQ(e.spawnRate, 10.0f);
    EXPECT_EQ(e.burstCount, 0.0f);
    EXPECT_EQ(e.lifetime, 2.0f);
    EXPECT_TRUE(e.modules.empty());
    EXPECT_EQ(e.kind, VFXRendererKind::Sprite);
    EXPECT_EQ(e.meshId, 0u);
    EXPECT_EQ(e.trailLength, 8u);
    EXPECT_EQ(e.reservedFloat, 0.05f);
    EXPECT_EQ(e.lightColor, glm::vec3(1.0f, 0.9f, 0.7f));
    EXPECT_EQ(e.lightIntensity, 1.0f);
    EXPECT_EQ(e.lightRange, 4.0f);

    // White colours and scalars of 1 and 0 are what the unused columns of the sparks table rely
    // on.
    const VFXModule m;
    EXPECT_EQ(m.colorA, glm::vec4(1.0f));
    EXPECT_EQ(m.colorB, glm::vec4(1.0f));
    EXPECT_EQ(m.scalarA, 1.0f);
    EXPECT_EQ(m.scalarB, 0.0f);
    EXPECT_EQ(m.targetEmitter, 0);

    // A fresh slot must read as not alive, so that a newly sized pool starts with no live
    // particles.
    const CPUParticle p;
    EXPECT_EQ(p.color, glm::vec4(1.0f));
    EXPECT_EQ(p.size, 1.0f);
    EXPECT_EQ(p.lifetime, 1.0f);
    EXPECT_FALSE(p.alive);
    EXPECT_FALSE(p.collided);
}

}  // namespace
}  // namespace kavo::rhi
