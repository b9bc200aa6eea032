/*
 * Runs a system, registered into a World, that ties VFXComponents to the instance records of a
 * VFXManager. Tests that run it add entities, call RunSystems, then read both sides: the
 * component's instanceIndex and the record it selects. The tests edit components, assets or
 * records between runs, so each run must pick up the state the previous step left behind. Register
 * has to come before RunSystems, while assets may be added later.
 */
#include "engine/rhi/particles/vfx/vfx_component_system.h"

#include <gtest/gtest.h>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/particles/vfx/vfx_manager.h"
#include "engine/rhi/particles/vfx/vfx_presets.h"
#include "tests/common/placed_entity.h"

namespace kavo::rhi {
namespace {

// Expected in instanceIndex while a component has no instance; also passed as an asset index that
// must never produce one.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr double kStep = 1.0 / 60.0;

// Leaves instanceIndex and active at their defaults, so the first run is what links the component
// to a record.
EntityID AddEffect(core::World& world, glm::vec3 position, std::uint32_t asset, glm::vec3 offset = {}) {
    const EntityID e = kavo::test::AddEntityAt(world, position);
    core::VFXComponent component;
    component.assetIndex = asset;
    component.offset = offset;
    world.AddComponent(e, component);
    return e;
}

TEST(VFXComponentSystemTest, RegistersItsSystemInPhaseOneAtOrderOneHundred) {
    core::World world;
    VFXManager vfx;
    vfx_component_system::Register(world, vfx);
    ASSERT_EQ(world.GetSystems().size(), 1u);
    EXPECT_EQ(world.GetSystems()[0].name, "vfx_component_system");
    EXPECT_EQ(world.GetSystems()[0].phase, 1);
    EXPECT_EQ(world.GetSystems()[0].order, 100);
}

TEST(VFXComponentSystemTest, EntityGetsAnInstanceThatFollowsItAndPausesWhenInactive) {
    core::World world;
    VFXManager vfx;
    vfx.AddAsset(MakeSparksVFXSystem());
    vfx_component_system::Register(world, vfx);
    const EntityID e = AddEffect(world, {1.0f, 2.0f, 3.0f}, 0, {0.0f, 0.5f, 0.0f});
    const EntityID none = AddEffect(world, {}, kNone);
    // Asset 0 is valid here, so only the absent Transform can keep this entity from raising the
    // instance count above 1.
    world.AddComponent(world.CreateEntity(), core::VFXComponent{0, kNone, {}, true});  // no Transform

    world.RunSystems(kStep);
    ASSERT_EQ(vfx.instances.size(), 1u);
    EXPECT_EQ(world.GetComponent<core::VFXComponent>(e)->instanceIndex, 0u);
    EXPECT_EQ(world.GetComponent<core::VFXComponent>(none)->instanceIndex, kNone);
    const VFXInstanceRecord& record = vfx.instances[0];
    EXPECT_TRUE(record.alive);
    EXPECT_EQ(record.assetIndex, 0u);
    // The offset is added to the entity's position: y is 2.0 + 0.5 = 2.5.
    EXPECT_EQ(record.position, glm::vec3(1.0f, 2.5f, 3.0f));
    EXPECT_FALSE(record.simulation->paused);
    EXPECT_EQ(record.simulation->time, 0.0f) << "the system does not step instances";

    world.GetComponent<Transform>(e)->position = {-4.0f, 0.0f, 8.0f};
    world.GetComponent<core::VFXComponent>(e)->active = false;
    world.RunSystems(kStep);
    // Pausing stops the simulation but not the following: the record still moves in the run that
    // pauses it.
    EXPECT_EQ(record.position, glm::vec3(-4.0f, 0.5f, 8.0f));
    EXPECT_TRUE(record.simulation->paused);
    EXPECT_EQ(vfx.instances.size(), 1u) << "one instance per component";

    world.GetComponent<core::VFXComponent>(e)->active = true;
    world.RunSystems(kStep);
    EXPECT_FALSE(record.simulation->paused);
}

TEST(VFXComponentSystemTest, MissingAssetIsRetriedEveryStepUntilItExists) {
    core::World world;
    VFXManager vfx;
    vfx_component_system::Register(world, vfx);
    const EntityID e = AddEffect(world, {2.0f, 0.0f, 0.0f}, 1);
    for (int step = 0; step < 3; ++step) {
        world.RunSystems(kStep);
        EXPECT_EQ(world.GetComponent<core::VFXComponent>(e)->instanceIndex, kNone);
        EXPECT_TRUE(vfx.instances.empty());
        // Added after the run, so each pass sees what the previous one left: no assets, then slot
        // 0 only, then slot 1 dead. The run after the loop is the first to find slot 1 alive.
        vfx.AddAsset(MakeSparksVFXSystem());  // slot 0, then slot 1 (dead), then ready
        if (step == 1) {
            vfx.assets[1].alive = false;
        }
        if (step == 2) {
            vfx.assets[1].alive = true;
        }
    }
    world.RunSystems(kStep);
    EXPECT_EQ(world.GetComponent<core::VFXComponent>(e)->instanceIndex, 0u);
    ASSERT_EQ(vfx.instances.size(), 1u);
    EXPECT_EQ(vfx.instances[0].assetIndex, 1u);
    EXPECT_EQ(vfx.instances[0].position, glm::vec3(2.0f, 0.0f, 0.0f));
}

TEST(VFXComponentSystemTest, InstanceIndexOfADeadRecordIsLeftAlone) {
    core::World world;
    VFXManager vfx;
    vfx.AddAsset(MakeSparksVFXSystem());
    vfx_component_system::Register(world, vfx);
    const EntityID e = AddEffect(world, {}, 0);
    world.RunSystems(kStep);
    vfx.instances[0].alive = false;
    vfx.instances[0].position = {9.0f, 9.0f, 9.0f};
    // Neither an index past the single record nor one naming a dead record may create a
    // replacement. The entity sits at the origin, so any write to the record would overwrite the
    // 9s.
    world.GetComponent<core::VFXComponent>(e)->instanceIndex = 7;  // beyond the records
    world.RunSystems(kStep);
    world.GetComponent<core::VFXComponent>(e)->instanceIndex = 0;
    world.RunSystems(kStep);
    EXPECT_EQ(vfx.instances.size(), 1u);
    EXPECT_EQ(vfx.instances[0].position, glm::vec3(9.0f, 9.0f, 9.0f));
}

}  // namespace
}  // namespace kavo::rhi
