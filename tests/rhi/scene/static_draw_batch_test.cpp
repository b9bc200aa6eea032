// The static draw batch's CPU side: collection by layer, level of detail,
// material and skinning; placement under the 4096 cap with the indirect
// command layout; the draw-path choice; the "[cull]" statistics text.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/scene/static_draw_batch.h"
#include "tests/common/mesh_entity.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// An orthographic camera looking down +Z that sees x, y in [-10, 10] and z in [0, 100].
glm::mat4 TestViewProj() {
    // There is no view matrix, so world coordinates are view coordinates and the camera plane lies
    // at z = 0. The ZO form maps depth to 0..1, as Vulkan expects.
    return glm::orthoLH_ZO(-10.0f, 10.0f, -10.0f, 10.0f, 0.0f, 100.0f);
}

// Holds a world and the collector's inputs. A test adds entities, adjusts the inputs and calls
// Collect, and may change the inputs and collect again from the same world.
class CollectTest : public ::testing::Test {
protected:
    CollectTest() {
        inputs.frustum = core::Frustum::FromMatrix(TestViewProj());
        // Every slot gets a unit cube as its bounds, so an entity at x without scale covers x -
        // 0.5 to x + 0.5 in the culling tests.
        for (core::AABB& box : inputs.slotBounds) {
            box = core::AABB{glm::vec3(-0.5f), glm::vec3(0.5f)};
        }
        // The slots 7, 12 and 5 all differ, so a wrong value in an instance shows which source it
        // was taken from.
        inputs.defaultTextureSlot = 7;
        inputs.lightmapSlot = 12;
        // Texture id 33 resolves to slot 5. Every other id gives -1, which makes the collector
        // fall back to the default texture slot.
        inputs.textureBindlessSlot = [](std::uint32_t id) { return id == 33 ? 5 : -1; };
    }

    // The default position lies well inside the test frustum, so an entity is culled only where a
    // test moves it out.
    EntityID Add(std::uint32_t mesh, glm::vec3 position = glm::vec3(0.0f, 0.0f, 5.0f), bool visible = true) {
        return AddMeshEntity(world, position, core::MeshComponent{mesh, 0, visible, false});
    }

    // Builds a new collector on each call, so nothing carries over from an earlier pass. The
    // returned reference dies with the next call, which replaces the object it refers to.
    StaticDrawCollector& Collect() {
        collector = std::make_unique<StaticDrawCollector>(world, inputs);
        world.ForEach<Transform, core::MeshComponent>(
            [this](EntityID e, Transform& t, core::MeshComponent& m) { collector->CollectStaticDraw(e, t, m); });
        return *collector;
    }

    core::World world;
    StaticDrawInputs inputs;
    std::unique_ptr<StaticDrawCollector> collector;
};

// An entity without a Layer behaves as layer 0: mask 1 keeps it and mask 1 << 5 drops it. Layer 40
// has no bit in a 32-bit mask and is collected even when the mask is 0.
TEST_F(CollectTest, LayersFollowTheMaskAndLayersFrom32AlwaysPass) {
    struct Case {
        std::uint32_t mask;
        std::size_t expectSlot1, expectSlot2, expectSlot3;  // no layer, layer 5, layer 40
    };
    Add(1);
    world.AddComponent(Add(2), core::Layer{5});
    world.AddComponent(Add(3), core::Layer{40});
    Add(4, glm::vec3(0.0f, 0.0f, 5.0f), false);  // invisible: never collected
    for (const Case c : {Case{0xFFFFFFFFu, 1, 1, 1}, Case{1u << 5, 0, 1, 1}, Case{1u, 1, 0, 1}, Case{0u, 0, 0, 1}}) {
        inputs.layerMask = c.mask;
        const StaticDrawCollector& out = Collect();
        EXPECT_EQ(out.instances[1].size(), c.expectSlot1) << c.mask;
        EXPECT_EQ(out.instances[2].size(), c.expectSlot2) << c.mask;
        EXPECT_EQ(out.instances[3].size(), c.expectSlot3) << c.mask;
        EXPECT_TRUE(out.instances[4].empty());
    }
}

TEST_F(CollectTest, SameMeshDifferentColoursGiveTwoInstancesWithTheirOwnMaterial) {
    core::MaterialParams red;
    red.baseColor = {1.0f, 0.0f, 0.0f, 1.0f};
    red.metallic = 0.7f;
    red.roughness = 0.2f;
    red.emissive = {0.5f, 0.25f, 0.0f};
    red.albedoMap = 33;  // resolves to bindless slot 5
    core::MaterialParams blue;
    blue.baseColor = {0.0f, 0.0f, 1.0f, 1.0f};
    blue.albedoMap = 34;  // does not resolve: default texture
    world.AddComponent(Add(2), red);
    world.AddComponent(Add(2, {1.0f, 0.0f, 5.0f}), blue);
    const EntityID plain = Add(2, {2.0f, 0.0f, 5.0f});
    // The lightmap flag belongs to the mesh component, not the material, so the entity without a
    // material can still use the lightmap.
    world.GetComponent<core::MeshComponent>(plain)->useLightmap = true;

    const StaticDrawCollector& out = Collect();
    ASSERT_EQ(out.instances[2].size(), 3u);
    // ForEach visits archetype by archetype: find each entity by its position.
    auto at = [&out](float x) -> const InstanceData& {
        // Column 3 of the model matrix is the translation. The exact float comparison works
        // because the x positions 0, 1 and 2 are represented exactly.
        for (const InstanceData& i : out.instances[2]) {
            if (i.model[3].x == x) {
                return i;
            }
        }
        // ADD_FAILURE does not leave the lambda, so a reference must still be returned. Element 0
        // exists because the size was asserted before.
        ADD_FAILURE() << "no instance at x " << x;
        return out.instances[2][0];
    };
    const InstanceData& a = at(0.0f);
    EXPECT_EQ(a.color, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(a.metallic, 0.7f);
    EXPECT_FLOAT_EQ(a.roughness, 0.2f);
    // The material's emissive has three components, and the instance pads it to a vec4 with w 0.
    EXPECT_EQ(a.emissive, glm::vec4(0.5f, 0.25f, 0.0f, 0.0f));
    EXPECT_EQ(a.textureSlot, 5u);
    // All bits set means that the instance has no lightmap.
    EXPECT_EQ(a.lightmapSlot, 0xFFFFFFFFu);
    EXPECT_EQ(a.model[3], glm::vec4(0.0f, 0.0f, 5.0f, 1.0f));
    const InstanceData& b = at(1.0f);
    EXPECT_EQ(b.color, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(b.textureSlot, 7u);
    const InstanceData& c = at(2.0f);
    // Without a material the instance is white, with metallic 0, roughness 0.5 and the default
    // texture.
    EXPECT_EQ(c.color, glm::vec4(1.0f));
    EXPECT_FLOAT_EQ(c.metallic, 0.0f);
    EXPECT_FLOAT_EQ(c.roughness, 0.5f);
    EXPECT_EQ(c.textureSlot, 7u);
    EXPECT_EQ(c.lightmapSlot, 12u);

    // The material overrides replace every entity's values.
    inputs.materialMetallic = 1.0f;
    // Zero is a real override, not "unset". A negative value is what leaves the entity's own
    // roughness in place.
    inputs.materialRoughness = 0.0f;
    // This call destroys the first collector, so out, a, b and c above must not be used from here
    // on.
    const StaticDrawCollector& overridden = Collect();
    for (const InstanceData& i : overridden.instances[2]) {
        EXPECT_FLOAT_EQ(i.metallic, 1.0f);
        EXPECT_FLOAT_EQ(i.roughness, 0.0f);
    }
}

TEST_F(CollectTest, LevelOfDetailPicksTheSlotAndSlotsPast568AreDropped) {
    Add(10);
    Add(11);
    // The hook receives the mesh's own slot and returns the slot to draw. Slot 10 becomes 20,
    // while 11 becomes 569, one past the last slot that is accepted, and its entity is dropped.
    inputs.selectMeshLod = [](core::World&, EntityID, std::uint32_t base, const Transform&) {
        return base == 10 ? 20u : 569u;
    };
    const StaticDrawCollector& out = Collect();
    EXPECT_TRUE(out.instances[10].empty());
    EXPECT_EQ(out.instances[20].size(), 1u);
    EXPECT_TRUE(out.instances[11].empty());
    for (const auto& list : out.instances) {
        EXPECT_LE(list.size(), 1u);
    }
}

TEST_F(CollectTest, CpuPathCullsByFrustumAndGpuPathKeepsEveryCandidateWithSlotBounds) {
    Add(3);                       // inside
    Add(3, {50.0f, 0.0f, 5.0f});  // far right, outside
    Add(3, {10.3f, 0.0f, 5.0f});  // box reaches x = 9.8: touches the volume
    const StaticDrawCollector& cpu = Collect();
    // The entities at x = 0 and x = 10.3 remain. The one at 50 is culled here, and the CPU path
    // fills instances and leaves candidates empty.
    EXPECT_EQ(cpu.instances[3].size(), 2u);
    EXPECT_TRUE(cpu.candidates[3].empty());

    // From here culling is left to the GPU, so the entity outside the frustum is expected among
    // the candidates too.
    inputs.gpuCull = true;
    inputs.slotBounds[3] = core::AABB{glm::vec3(-1.0f, -2.0f, -3.0f), glm::vec3(1.0f, 2.0f, 3.0f)};
    const StaticDrawCollector& gpu = Collect();
    ASSERT_EQ(gpu.candidates[3].size(), 3u);
    EXPECT_TRUE(gpu.instances[3].empty());
    // Index 1 is the entity at x = 50, yet its box is exactly the slot's. The bounds are stored
    // untransformed, and the model matrix in the same record carries the position.
    EXPECT_EQ(gpu.candidates[3][1].aabbMin, glm::vec4(-1.0f, -2.0f, -3.0f, 0.0f));
    EXPECT_EQ(gpu.candidates[3][1].aabbMax, glm::vec4(1.0f, 2.0f, 3.0f, 0.0f));
    // ListSizes counts candidates on the GPU path, so placement can take its result without
    // knowing which list was filled.
    EXPECT_EQ(gpu.ListSizes()[3], 3u);
}

TEST_F(CollectTest, SkinnedEntitiesGoToTheSkinnedQueueUnlessTheyHaveNoBones) {
    core::SkinnedPose posed;
    posed.boneCount = 3;
    const EntityID skinned = Add(9);
    world.AddComponent(skinned, posed);
    world.AddComponent(Add(9, {60.0f, 0.0f, 5.0f}), posed);  // skinned but outside: dropped
    world.AddComponent(Add(9), core::SkinnedPose{});         // zero bones: a static mesh
    inputs.gpuCull = true;                                   // the diversion happens on both paths

    const StaticDrawCollector& out = Collect();
    // One entry although gpuCull is on: skinned entities are tested against the frustum on the
    // CPU, so the one at x = 60 is gone.
    ASSERT_EQ(out.skinned.size(), 1u);
    EXPECT_EQ(out.skinned[0].meshSlot, 9u);
    // The queue entry points at the component itself rather than at a copy, so it depends on that
    // component staying where it is in the world.
    EXPECT_EQ(out.skinned[0].pose, world.GetComponent<core::SkinnedPose>(skinned));
    EXPECT_EQ(out.skinned[0].model[3], glm::vec4(0.0f, 0.0f, 5.0f, 1.0f));
    // The pose with zero bones comes out as an ordinary candidate of slot 9.
    EXPECT_EQ(out.candidates[9].size(), 1u);
}

// Gives each slot its own numbers, so a command built from the wrong slot is noticed. Slot 2, for
// example, has 36 + 2 * 3 = 42 indices, vertex offset 200 and first index 2000.
std::array<StaticDrawSlot, kStaticBatchSlotCount> MegabufferSlots() {
    std::array<StaticDrawSlot, kStaticBatchSlotCount> slots{};
    for (std::uint32_t i = 0; i < kStaticBatchSlotCount; ++i) {
        slots[i] = StaticDrawSlot{true, 36 + i * 3, true, static_cast<std::int32_t>(i * 100), i * 1000};
    }
    return slots;
}

// Slots 2, 5 and 7 hold 2, 3 and 1 records. Each starts where the one before ends, so their first
// instances are 0, 2 and 5 and the total is 6.
TEST(StaticBatchPlacement, CommandsCarryMegabufferRangesOrZeroAndInstancesInSlotOrder) {
    auto slots = MegabufferSlots();
    slots[5].inMegabuffer = false;
    std::array<std::uint32_t, kStaticBatchSlotCount> sizes{};
    sizes[2] = 2;
    sizes[5] = 3;
    sizes[7] = 1;
    StaticBatchRules rules;
    rules.megabuffersExist = true;
    const StaticBatch batch = PlaceStaticBatch(sizes, slots, rules);

    EXPECT_EQ(batch.total, 6u);
    EXPECT_FALSE(batch.allInMegabuffer);  // slot 5 is outside
    const DrawIndexedIndirectCommand& c2 = batch.commands[2];
    EXPECT_EQ(c2.indexCount, 42u);
    EXPECT_EQ(c2.instanceCount, 2u);
    EXPECT_EQ(c2.firstIndex, 2000u);
    EXPECT_EQ(c2.vertexOffset, 200);
    EXPECT_EQ(c2.firstInstance, 0u);
    const DrawIndexedIndirectCommand& c5 = batch.commands[5];
    EXPECT_EQ(c5.instanceCount, 3u);
    // Outside the megabuffer the range fields are zero instead of the slot's 5000 and 500. The
    // record offset in firstInstance is still needed and stays.
    EXPECT_EQ(c5.firstIndex, 0u);
    EXPECT_EQ(c5.vertexOffset, 0);
    EXPECT_EQ(c5.firstInstance, 2u);
    EXPECT_EQ(batch.commands[7].firstInstance, 5u);
    // The batch's firstIndex is the position of the slot's first record, the same number as
    // firstInstance. It has nothing to do with the command's firstIndex, which points into the
    // index buffer.
    EXPECT_EQ(batch.firstIndex[7], 5u);
    EXPECT_EQ(batch.commands[3].indexCount, 0u);  // not in the batch: all zero

    // Gathering the records keeps slot order.
    std::array<std::vector<int>, kStaticBatchSlotCount> lists;
    lists[2] = {20, 21};
    lists[5] = {50, 51, 52};
    lists[7] = {70};
    // The lists are joined in slot order, so record n of the result is the one that a command
    // reaches with instance n.
    EXPECT_EQ(GatherPlacedRecords(lists, batch), (std::vector<int>{20, 21, 50, 51, 52, 70}));

    // GPU culling leaves the counts to the cull pass.
    rules.gpuCull = true;
    const StaticBatch gpu = PlaceStaticBatch(sizes, slots, rules);
    // The command starts at zero instances, but placedCount still reserves three records from
    // position 2, so slot 7 does not move.
    EXPECT_EQ(gpu.commands[5].instanceCount, 0u);
    EXPECT_EQ(gpu.placedCount[5], 3u);
    EXPECT_EQ(gpu.commands[5].firstInstance, 2u);
}

TEST(StaticBatchPlacement, CapsTheFrameAt4096RecordsInSlotOrder) {
    const auto slots = MegabufferSlots();
    std::array<std::uint32_t, kStaticBatchSlotCount> sizes{};
    sizes[0] = 4000;
    sizes[1] = 200;
    sizes[2] = 5;
    // The four rules in order: GPU culling off, scene draws on, no slot to skip (-1), megabuffers
    // present.
    const StaticBatch batch = PlaceStaticBatch(sizes, slots, StaticBatchRules{false, true, -1, true});
    EXPECT_EQ(batch.total, 4096u);
    // Slot 0 takes 4000 of the 4096 records, which leaves 96 for slot 1. Its other 104 are cut,
    // and slot 2 gets neither records nor a command.
    EXPECT_EQ(batch.placedCount[1], 96u);
    EXPECT_EQ(batch.commands[1].instanceCount, 96u);
    EXPECT_EQ(batch.placedCount[2], 0u);
    EXPECT_EQ(batch.commands[2].indexCount, 0u);
    EXPECT_TRUE(batch.allInMegabuffer);

    sizes[0] = 5000;  // one slot alone over the cap
    const StaticBatch over = PlaceStaticBatch(sizes, slots, StaticBatchRules{false, true, -1, true});
    // A single slot is cut at the cap in the same way, and the slots after it get nothing.
    EXPECT_EQ(over.placedCount[0], 4096u);
    EXPECT_EQ(over.placedCount[1], 0u);
}

TEST(StaticBatchPlacement, SkipSlotSceneDrawsAndSlotsWithoutBuffersAreLeftOut) {
    auto slots = MegabufferSlots();
    slots[4].hasOwnBuffers = false;
    slots[4].inMegabuffer = false;  // not placed, so it does not clear the flag
    std::array<std::uint32_t, kStaticBatchSlotCount> sizes{};
    sizes[3] = 2;
    sizes[4] = 2;
    sizes[6] = 2;
    // Skips slot 3 by rule, while slot 4 falls out because it has no buffers of its own. Only slot
    // 6 is placed.
    const StaticBatch skipped = PlaceStaticBatch(sizes, slots, StaticBatchRules{false, true, 3, true});
    EXPECT_EQ(skipped.placedCount[3], 0u);
    EXPECT_EQ(skipped.placedCount[4], 0u);
    EXPECT_EQ(skipped.placedCount[6], 2u);
    // Slots that are left out reserve no records, so slot 6 starts at 0 and not at 4.
    EXPECT_EQ(skipped.commands[6].firstInstance, 0u);
    EXPECT_TRUE(skipped.allInMegabuffer);

    // With scene draws off the batch is empty, whatever the sizes say.
    EXPECT_EQ(PlaceStaticBatch(sizes, slots, StaticBatchRules{false, false, -1, true}).total, 0u);
    // Slots 3 and 6 are both marked as in the megabuffer, but without megabuffers the flag is
    // false all the same.
    EXPECT_FALSE(PlaceStaticBatch(sizes, slots, StaticBatchRules{false, true, -1, false}).allInMegabuffer);
}

TEST(StaticBatchPlacement, MultiDrawIndirectNeedsTheSettingTheDeviceAndEverySlotInTheMegabuffers) {
    struct Case {
        bool setting, device, allIn, expected;
    };
    // Starts from all three conditions true, then clears one at a time, so each is shown to be
    // enough to turn multi-draw off.
    for (const Case c : {Case{true, true, true, true}, Case{false, true, true, false}, Case{true, false, true, false},
                         Case{true, true, false, false}}) {
        EXPECT_EQ(UseMultiDrawIndirect(c.setting, c.device, c.allIn), c.expected) << c.setting << c.device << c.allIn;
    }
}

TEST(CullStats, ReportsOnEverySixtiethFrameWithRecords) {
    // The counter belongs to the caller and has to survive from frame to frame. The function only
    // advances it and says when a report is due.
    std::uint32_t frames = 0;
    std::vector<int> due;
    // 125 frames pass the second report at 120 and end before a third would fall due at 180.
    for (int frame = 1; frame <= 125; ++frame) {
        if (AdvanceCullStatsCounter(frames)) {
            due.push_back(frame);
        }
    }
    EXPECT_EQ(due, (std::vector<int>{60, 120}));
}

TEST(CullStats, SummaryAndDetailLinesAreExact) {
    std::array<std::uint32_t, kStaticBatchSlotCount> counts{};
    counts[0] = 3;
    counts[1] = 1;
    counts[3] = 2;
    // The total is passed in separately from the counts. Slot 2 is empty but lies between used
    // slots and prints as 0, which keeps the later numbers in their places.
    EXPECT_EQ(FormatCullSummary(false, 6, counts), "[cull] cpu: 6 instances drawn across slots [3/1/0/2]");
    EXPECT_EQ(FormatCullSummary(true, 6, counts), "[cull] gpu: 6 candidates across slots [3/1/0/2]");

    std::array<StaticDrawSlot, kStaticBatchSlotCount> slots{};
    // Triangles per instance are the index count divided by 3, so 36 indices give 12.
    slots[0] = {true, 36, true, 0, 0};   // 3 x 12 = 36 triangles
    slots[1] = {true, 6, false, -1, 0};  // 1 x 2 = 2
    slots[3] = {true, 54, true, 0, 0};   // 2 x 18 = 36, ties with slot 0 and goes after it
    slots[9] = {false, 300, true, 0, 0};
    counts[9] = 4;  // no own buffers: not counted
    const auto lines = FormatCullStats(counts, slots, false);
    // Instances are 3 + 1 + 2 = 6 and triangles 36 + 2 + 36 = 74. Slot 9 adds nothing to either,
    // and allInMega prints the flag given as the last argument.
    EXPECT_EQ(lines[0], "[cull] 3 draw slots (1 outside the megabuffer, allInMega=0), 6 instances, 74 triangles");
    EXPECT_EQ(lines[1], "[cull] heaviest slots: slot0=3x12(36 tris) slot3=2x18(36 tris) slot1=1x2(2 tris)");

    // Only the six heaviest are listed.
    std::array<std::uint32_t, kStaticBatchSlotCount> many{};
    std::array<StaticDrawSlot, kStaticBatchSlotCount> manySlots{};
    for (std::uint32_t i = 0; i < 8; ++i) {
        // One instance each, with slot i holding i + 1 triangles, so the heaviest slot is the
        // last. Slots 1 and 0, with 2 and 1 triangles, are the two that do not fit in the list.
        many[i] = 1;
        manySlots[i] = {true, (i + 1) * 3, true, 0, 0};
    }
    EXPECT_EQ(FormatCullStats(many, manySlots, true)[1],
              "[cull] heaviest slots: slot7=1x8(8 tris) slot6=1x7(7 tris) slot5=1x6(6 tris) slot4=1x5(5 tris) "
              "slot3=1x4(4 tris) slot2=1x3(3 tris)");
}

TEST_F(CollectTest, WithoutAnOverrideTheMeshLodLevelFollowsTheDistanceFromTheCamera) {
    core::MeshLOD lod;
    // Each level pairs a mesh slot with the smallest coverage that it serves. Level 0 needs 0.1,
    // and level 1 with 0.0 takes whatever is left.
    lod.levels[0] = {30, 0.1f};
    lod.levels[1] = {31, 0.0f};
    lod.levelCount = 2;
    lod.boundingRadius = 1.0f;
    world.AddComponent(Add(10), lod);  // at z = 5
    // The sphere covers 1 / (2 d tan 30deg) of the view: 0.87 at d = 1, 0.017 at d = 50.
    const std::pair<glm::vec3, std::uint32_t> cases[] = {{glm::vec3(0.0f, 0.0f, 4.0f), 30u},
                                                         {glm::vec3(0.0f, 0.0f, -45.0f), 31u}};
    for (const auto& [camera, slot] : cases) {
        // Only the level of detail follows this position. Culling still uses the fixed frustum
        // from the fixture, so the entity at z = 5 is collected from both cameras, at distances 1
        // and 50.
        inputs.lodCameraPosition = camera;
        // Goes through Restart and CollectWorld instead of the fixture's Collect, so the collector
        // walks the world by itself.
        collector = std::make_unique<StaticDrawCollector>();
        collector->Restart(world, inputs);
        collector->CollectWorld();
        EXPECT_EQ(collector->instances[slot].size(), 1u) << camera.z;
        // With a MeshLOD present, the mesh's own slot 10 is not drawn at either distance.
        EXPECT_TRUE(collector->instances[10].empty());
    }
}

// Candidates written straight into the frame's buffer end up byte for byte
// where placement puts the per-entity lists' records: in slot order, with a
// slot that placement drops, and (written to the lists instead) out of slot
// order or past the target's room.
TEST_F(CollectTest, DirectCandidatesLandWherePlacementPutsTheListsRecords) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> meshes;  // one entity each, the last with a material
        std::int32_t skipSlot;
        std::uint32_t room;
        bool direct;  // all written to the target
    };
    // In the dropped-slot case five records are written but slot 2 is skipped, so the two in the
    // middle have to be closed up to leave three. In the last case, five entities meet room for
    // four, and none may be lost.
    const Case cases[] = {
        {"slot order", {1, 1, 2, 5, 5, 5}, -1, 16, true},
        {"dropped slot", {1, 2, 2, 5, 6}, 2, 16, true},
        {"out of order", {5, 1, 5, 2}, -1, 16, false},
        {"past the room", {1, 1, 2, 2, 3}, -1, 4, false},
    };
    inputs.gpuCull = true;
    std::array<StaticDrawSlot, kStaticBatchSlotCount> slots{};
    for (StaticDrawSlot& slot : slots) {
        slot = StaticDrawSlot{true, 36, false, -1, 0};
    }
    for (const Case& c : cases) {
        core::World caseWorld;
        for (std::size_t i = 0; i < c.meshes.size(); ++i) {
            const EntityID e = AddMeshEntity(caseWorld, glm::vec3(static_cast<float>(i), 0.0f, 5.0f),
                                             core::MeshComponent{c.meshes[i], 0, true, false});
            // The extra component moves the last entity to another archetype, so collection has to
            // carry on across an archetype boundary.
            if (i + 1 == c.meshes.size()) {
                core::MaterialParams material;
                material.baseColor = glm::vec4(0.25f, 0.5f, 0.75f, 1.0f);
                caseWorld.AddComponent(e, material);
            }
        }
        const StaticBatchRules rules{true, true, c.skipSlot, false};

        // The reference result: the same world collected entity by entity into lists, then placed
        // and gathered.
        StaticDrawCollector lists(caseWorld, inputs);
        caseWorld.ForEach<Transform, core::MeshComponent>(
            [&lists](EntityID e, Transform& t, core::MeshComponent& m) { lists.CollectStaticDraw(e, t, m); });
        const StaticBatch expectedBatch = PlaceStaticBatch(lists.ListSizes(), slots, rules);
        const std::vector<Candidate> expected = GatherPlacedRecords(lists.candidates, expectedBatch);

        // Exactly as large as the room passed to Restart, so a write beyond the room would leave
        // the vector's storage.
        std::vector<Candidate> target(c.room);
        StaticDrawCollector direct;
        direct.Restart(caseWorld, inputs, target.data(), c.room);
        direct.CollectWorld();
        EXPECT_EQ(direct.WroteDirectly(), c.direct) << c.name;
        // ListSizes has to report directly written records as well, since placement knows nothing
        // else about them.
        const StaticBatch batch = PlaceStaticBatch(direct.ListSizes(), slots, rules);
        EXPECT_EQ(batch.placedCount, expectedBatch.placedCount) << c.name;
        EXPECT_EQ(batch.firstIndex, expectedBatch.firstIndex) << c.name;
        std::vector<Candidate> placed;
        if (direct.WroteDirectly()) {
            // Needs the finished batch, because only placement decides which slots are dropped.
            // Afterwards the first batch.total records of the target are the final ones.
            direct.SettleDirect(batch);
            placed.assign(target.begin(), target.begin() + batch.total);
        } else {
            // When direct writing was given up, the lists hold the complete set, including
            // entities visited before the collector noticed.
            placed = GatherPlacedRecords(direct.candidates, batch);
        }
        ASSERT_EQ(placed.size(), expected.size()) << c.name;
        // Compares raw bytes, so a field that either path leaves out shows up as well.
        EXPECT_EQ(std::memcmp(placed.data(), expected.data(), placed.size() * sizeof(Candidate)), 0) << c.name;
    }
}

// Every byte of a candidate written to the frame's buffer, against the record
// built field by field from the entity: rotated and mirrored transforms, a
// material whose texture resolves, one that does not, the same texture again
// after another (the lookup is remembered between entities), no material,
// the lightmap flag, and the material overrides.
TEST_F(CollectTest, DirectCandidatesHoldTheEntitysRecordByteForByte) {
    struct Entity {
        glm::vec3 position;
        glm::quat rotation;
        glm::vec3 scale;
        std::uint32_t albedoMap;  // with a material when non-zero
        bool useLightmap;
    };
    // In world order: the plain entity's archetype (Transform, MeshComponent)
    // is made before the one with a material.
    const Entity entities[] = {
        {{7.0f, -7.0f, 1.0f}, glm::quat(1.0f, 0.0f, 0.0f, 0.0f), {1.0f, 1.0f, 1.0f}, 0, true},
        {{1.0f, 2.0f, 3.0f}, glm::quat(0.9f, 0.1f, -0.3f, 0.2f), {1.0f, 2.0f, 3.0f}, 33, false},
        {{-4.0f, 0.5f, 9.0f}, glm::quat(0.0f, 0.0f, 0.0f, 0.0f), {-1.0f, 0.5f, 1.0f}, 34, true},
        {{0.0f, 0.0f, 0.0f}, glm::quat(0.5f, 0.5f, 0.5f, 0.5f), {0.25f, 0.25f, 0.25f}, 33, true},
    };
    // A negative value means no override. The second pair checks that a roughness of 0.0 counts as
    // one.
    const std::pair<float, float> overrides[] = {{-1.0f, -1.0f}, {0.75f, 0.0f}};
    inputs.gpuCull = true;
    inputs.slotBounds[4] = core::AABB{glm::vec3(-1.0f, -2.0f, -3.0f), glm::vec3(4.0f, 5.0f, 6.0f)};
    for (const auto& [metallic, roughness] : overrides) {
        inputs.materialMetallic = metallic;
        inputs.materialRoughness = roughness;
        core::World caseWorld;
        std::vector<Candidate> expected;
        for (const Entity& e : entities) {
            const EntityID id = caseWorld.CreateEntity();
            Transform t;
            t.position = e.position;
            t.rotation = e.rotation;
            t.scale = e.scale;
            caseWorld.AddComponent(id, t);
            caseWorld.AddComponent(id, core::MeshComponent{4, 0, true, e.useLightmap});
            core::MaterialParams material;
            material.baseColor = glm::vec4(0.1f, 0.2f, 0.3f, 0.4f);
            material.metallic = 0.6f;
            material.roughness = 0.9f;
            material.emissive = glm::vec3(2.0f, 3.0f, 4.0f);
            material.albedoMap = e.albedoMap;
            // The first entity gets no material at all, so the values set above do not reach it
            // and its expected record uses the defaults.
            if (e.albedoMap != 0) {
                caseWorld.AddComponent(id, material);
            }
            Candidate c;
            // Clears the whole record first, so bytes that no assignment below touches are
            // expected to be zero.
            std::memset(static_cast<void*>(&c), 0, sizeof(c));
            // The matrix must match GetLocalMatrix bit for bit, also for the negative scale and
            // the all-zero rotation.
            c.instance.model = t.GetLocalMatrix();
            c.instance.color = e.albedoMap != 0 ? material.baseColor : glm::vec4(1.0f);
            c.instance.textureSlot = e.albedoMap == 33 ? 5u : 7u;
            // An override wins over the material, and the material over the default. With 0.75
            // set, every entity expects 0.75; without it, those with a material expect 0.6 and the
            // plain one 0.
            c.instance.metallic = metallic >= 0.0f ? metallic : (e.albedoMap != 0 ? 0.6f : 0.0f);
            c.instance.roughness = roughness >= 0.0f ? roughness : (e.albedoMap != 0 ? 0.9f : 0.5f);
            c.instance.lightmapSlot = e.useLightmap ? 12u : 0xFFFFFFFFu;
            c.instance.emissive = e.albedoMap != 0 ? glm::vec4(2.0f, 3.0f, 4.0f, 0.0f) : glm::vec4(0.0f);
            c.aabbMin = glm::vec4(-1.0f, -2.0f, -3.0f, 0.0f);
            c.aabbMax = glm::vec4(4.0f, 5.0f, 6.0f, 0.0f);
            expected.push_back(c);
        }
        std::vector<Candidate> target(8);
        // The fill pattern differs from the zeroes in the expected records, so a byte that the
        // collector never writes fails the comparison.
        std::memset(static_cast<void*>(target.data()), 0xAB, target.size() * sizeof(Candidate));
        StaticDrawCollector direct;
        direct.Restart(caseWorld, inputs, target.data(), static_cast<std::uint32_t>(target.size()));
        direct.CollectWorld();
        ASSERT_TRUE(direct.WroteDirectly());
        ASSERT_EQ(direct.ListSizes()[4], 4u);
        // No settling is needed here: all four records belong to slot 4 and nothing is dropped, so
        // target[i] is the i-th entity in world order.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(std::memcmp(&target[i], &expected[i], sizeof(Candidate)), 0) << "entity " << i << " metallic "
                                                                                   << metallic;
        }
    }
}

}  // namespace
}  // namespace kavo::test
