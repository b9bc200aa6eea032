/*
 * Exercises the path from a registered asset to a running instance: AddAsset returns an index,
 * CreateInstance builds particle pools and a simulation for that index, and UpdateInstances steps
 * them. The simulation points at the asset inside the manager's list and at the pools its record
 * owns, so the tests check those addresses as well as the values. Clearing an alive flag by hand
 * stands for a removed asset or instance.
 */
#include "engine/rhi/particles/vfx/vfx_manager.h"

#include <gtest/gtest.h>

#include "engine/rhi/particles/vfx/vfx_presets.h"

namespace kavo::rhi {
namespace {

constexpr float kStep = 1.0f / 60.0f;

TEST(VFXManagerTest, InstanceGetsFreshPoolsAndSimulationForItsAsset) {
    VFXManager vfx;
    VFXSystemAsset asset = MakeSparksVFXSystem();
    VFXEmitterDesc ribbon;
    ribbon.kind = VFXRendererKind::Ribbon;
    // A size unlike the 256 of the sparks emitter shows that each pool follows its own emitter.
    ribbon.maxParticles = 3;
    asset.emitters.push_back(ribbon);
    EXPECT_EQ(vfx.AddAsset(MakeSparksVFXSystem()), 0u);
    EXPECT_EQ(vfx.AddAsset(std::move(asset)), 1u);
    EXPECT_TRUE(vfx.assets[1].alive);

    const auto index = vfx.CreateInstance(1, {1.0f, 2.0f, 3.0f});
    ASSERT_EQ(index, 0u);
    const VFXInstanceRecord& record = vfx.instances[0];
    EXPECT_TRUE(record.alive);
    EXPECT_EQ(record.assetIndex, 1u);
    EXPECT_EQ(record.position, glm::vec3(1.0f, 2.0f, 3.0f));
    ASSERT_NE(record.emitterStates, nullptr);
    ASSERT_EQ(record.emitterStates->size(), 2u);
    EXPECT_EQ((*record.emitterStates)[0].particles.size(), 256u);
    EXPECT_EQ((*record.emitterStates)[1].particles.size(), 3u);
    ASSERT_NE(record.simulation, nullptr);
    const VFXSystemInstance& sim = *record.simulation;
    EXPECT_EQ(sim.GetAsset(), &vfx.assets[1]);
    EXPECT_EQ(sim.emitterStates, record.emitterStates.get());
    ASSERT_EQ(sim.spawnRecords.size(), 2u);
    EXPECT_EQ(sim.spawnRecords[1].stateIndex, 1u);
    EXPECT_EQ(sim.spawnRecords[1].spawnAccumulator, 0.0f);
    EXPECT_FALSE(sim.spawnRecords[1].burstDone);
    EXPECT_EQ(sim.time, 0.0f);
    EXPECT_FALSE(sim.paused);
    EXPECT_EQ(sim.rng, std::mt19937(0xC0FFEE));
    ASSERT_EQ(sim.trails.size(), 2u);
    EXPECT_TRUE(sim.trails[0].empty());
    // The ribbon gets one trail per particle slot, while the sprite emitter's trail list stays
    // empty.
    EXPECT_EQ(sim.trails[1].size(), 3u);
}

TEST(VFXManagerTest, MissingOrDeadAssetGetsNoInstance) {
    VFXManager vfx;
    EXPECT_FALSE(vfx.CreateInstance(0, {}).has_value());
    vfx.AddAsset(MakeSparksVFXSystem());
    vfx.assets[0].alive = false;
    EXPECT_FALSE(vfx.CreateInstance(0, {}).has_value());
    // The largest 32-bit index must be rejected by the bounds test, before any element is read.
    EXPECT_FALSE(vfx.CreateInstance(0xFFFFFFFFu, {}).has_value());
    EXPECT_TRUE(vfx.instances.empty());
}

TEST(VFXManagerTest, InstancesSurviveAssetsAddedLater) {
    VFXManager vfx;
    vfx.AddAsset(MakeSparksVFXSystem());
    ASSERT_TRUE(vfx.CreateInstance(0, {}).has_value());
    // Enough appends to move the asset list several times over.
    for (int i = 0; i < 200; ++i) {
        vfx.AddAsset(MakeSparksVFXSystem());
    }
    // At 30 particles a second and 1/60 s a step, each step adds half a particle, so 20 steps give
    // 10. That is a third of a second, well within the 1.5 s lifetime, so none has died.
    for (int step = 0; step < 20; ++step) {
        vfx.UpdateInstances(kStep);
    }
    EXPECT_EQ(vfx.instances[0].simulation->GetAsset(), &vfx.assets[0]);
    EXPECT_EQ((*vfx.instances[0].emitterStates)[0].liveCount, 10u);
}

TEST(VFXManagerTest, UpdateStepsOnlyAliveRecordsAtTheirPositions) {
    VFXManager vfx;
    vfx.AddAsset(MakeSparksVFXSystem());
    ASSERT_EQ(vfx.CreateInstance(0, {5.0f, 0.0f, 0.0f}), 0u);
    ASSERT_EQ(vfx.CreateInstance(0, {0.0f, 0.0f, 0.0f}), 1u);
    vfx.instances[1].alive = false;
    vfx.UpdateInstances(kStep);
    // The first step only brings the spawn accumulator to about 0.5; the second completes the
    // first particle.
    vfx.UpdateInstances(kStep);
    EXPECT_EQ(vfx.instances[0].simulation->time, 2.0f * kStep);
    EXPECT_EQ(vfx.instances[1].simulation->time, 0.0f);
    const CPUParticle& spawned = (*vfx.instances[0].emitterStates)[0].particles[0];
    ASSERT_TRUE(spawned.alive);
    // The spawn box reaches 0.1 to each side and the speed along x is at most 1.5, so one step
    // adds at most 0.025.
    EXPECT_NEAR(spawned.position.x, 5.0f, 0.2f);

    // A record that is not alive is reused, with a fresh simulation.
    const auto reused = vfx.CreateInstance(0, {});
    ASSERT_EQ(reused, 1u);
    EXPECT_TRUE(vfx.instances[1].alive);
    EXPECT_EQ(vfx.instances.size(), 2u);
    EXPECT_EQ(vfx.instances[1].simulation->time, 0.0f);
}

}  // namespace
}  // namespace kavo::rhi
