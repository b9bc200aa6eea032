// The meshlet path's instances without a GPU: the demo grid, the static-mode
// gather rules (cap, visibility, layers, skinning, slots, level of detail,
// material and overrides) and the hand-over to the static batch, and the
// push block's model-space camera and frustum planes.

#include <gtest/gtest.h>

#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/math/frustum.h"
#include "engine/rhi/private/meshlets/meshlet_instance_gather.h"
#include "engine/rhi/private/meshlets/meshlet_push_constants.h"
#include "engine/rhi/private/scene/static_draw_batch.h"
#include "tests/common/mesh_entity.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// The expected table follows two rules: position is (2.5 + 2.5c, 0.5(r + 1 + c), 2.5r), and the
// mesh is 0 where r + 1 + c is even and 2 where it is odd. Row 1, column 2 gives (7.5, 2.0, 2.5)
// and, with a sum of 4, mesh 0.
TEST(MeshletDemoGrid, NineInstancesAlternateBoxAndSphere) {
    struct Expected {
        glm::vec3 position;
        std::uint32_t mesh;
    };
    // Rows r = -1, 0, 1; columns c = 0, 1, 2.
    const Expected expected[9] = {
        {{2.5f, 0.0f, -2.5f}, 0}, {{5.0f, 0.5f, -2.5f}, 2}, {{7.5f, 1.0f, -2.5f}, 0},
        {{2.5f, 0.5f, 0.0f}, 2},  {{5.0f, 1.0f, 0.0f}, 0},  {{7.5f, 1.5f, 0.0f}, 2},
        {{2.5f, 1.0f, 2.5f}, 0},  {{5.0f, 1.5f, 2.5f}, 2},  {{7.5f, 2.0f, 2.5f}, 0},
    };
    MeshletInstanceGather gather;
    MeshletGatherInputs inputs;
    inputs.defaultTextureSlot = 3;
    gather.Restart(inputs);
    gather.AddDemoGrid();
    ASSERT_EQ(gather.Count(), 9u);
    for (std::uint32_t i = 0; i < 9; ++i) {
        const GPUMeshletInstance& record = gather.Records()[i];
        glm::mat4 model(1.0f);
        // Column 3 of a glm matrix is the translation. The exact comparison below therefore also
        // demands that grid instances carry no rotation or scale.
        model[3] = glm::vec4(expected[i].position, 1.0f);
        EXPECT_EQ(record.model, model) << i;
        EXPECT_EQ(record.meshID, expected[i].mesh) << i;
        EXPECT_EQ(record.textureSlot, 3u) << i;
        EXPECT_EQ(record.baseColor, glm::vec4(0.55f, 0.95f, 0.85f, 1.0f)) << i;  // the fresh record: no parallax
    }
    // The rest of the 64 stay fresh records.
    EXPECT_EQ(gather.Records()[9].meshID, 0u);
    // Index 9 is the first record after the grid and 63 the last of the array, so the default
    // texture slot must reach records that no instance fills.
    EXPECT_EQ(gather.Records()[63].textureSlot, 3u);
    EXPECT_EQ(gather.Records()[63].uvTransform, glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
}

// Tests fill the world through Add, adjust inputs, then call Gather. The inputs are handed over
// anew on each Gather, so a test can change them between two calls and compare the results.
class MeshletGatherTest : public ::testing::Test {
protected:
    MeshletGatherTest() {
        inputs.defaultTextureSlot = 7;
        // This answers true for slot 569 as well, so the refusal of that slot in the eligibility
        // test has to come from the gather itself and not from this callback.
        inputs.slotReady = [](std::uint32_t slot) { return slot != 5; };  // slot 5 has no meshlet set
        // Ids from 100 up map to id - 90, so 101 becomes slot 11 and 107 slot 17. Lower ids, 0
        // included, give -1, which stands for a texture without a slot.
        inputs.textureBindlessSlot = [](std::uint32_t id) {
            return id >= 100 ? static_cast<std::int32_t>(id - 90) : -1;
        };
    }

    EntityID Add(std::uint32_t mesh, glm::vec3 position = glm::vec3(0.0f), bool visible = true) {
        return AddMeshEntity(world, position, core::MeshComponent{mesh, 0, visible, false});
    }

    // Restart has to come before GatherWorld, as it clears the count and marks of the previous
    // call. The returned reference is to the one gather member, so a second call also changes what
    // an earlier reference shows.
    MeshletInstanceGather& Gather() {
        gather.Restart(inputs);
        gather.GatherWorld(world);
        return gather;
    }

    core::World world;
    MeshletGatherInputs inputs;
    MeshletInstanceGather gather;
};

// Each entity either becomes the next record or leaves no trace at all.
TEST_F(MeshletGatherTest, OnlyEligibleEntitiesAreGatheredAndMarked) {
    struct Case {
        const char* what;
        EntityID entity;
        bool gathered;
    };
    // The order of creation matters: the record checks below expect plain at index 0 and the layer
    // 40 entity at index 1.
    const EntityID plain = Add(0, glm::vec3(1.0f, 2.0f, 3.0f));
    const EntityID invisible = Add(0, glm::vec3(0.0f), false);
    const EntityID layer5 = Add(2);
    world.AddComponent(layer5, core::Layer{5});
    // Layer 40 lies past the 32 bits of the masks used here, where a plain 32-bit shift would be
    // undefined. The entity is expected to be drawn under both masks.
    const EntityID layer40 = Add(2);
    world.AddComponent(layer40, core::Layer{40});
    const EntityID skinned = Add(0);
    core::SkinnedPose pose;
    pose.boneCount = 2;
    world.AddComponent(skinned, pose);
    const EntityID boneless = Add(0);
    world.AddComponent(boneless, core::SkinnedPose{});  // no bones: an ordinary static mesh
    const EntityID noSet = Add(5);
    const EntityID pastSlots = Add(569);
    // The entity's own mesh 0 and its near level are both ready, so its refusal shows that
    // readiness is asked of the level picked for the distance, here the one naming slot 5.
    const EntityID lod = Add(0, glm::vec3(0.0f, 0.0f, 400.0f));
    core::MeshLOD levels;
    levels.levels[0] = {0, 0.5f};
    levels.levels[1] = {5, 0.1f};  // slot without a set: the far level is not drawn
    levels.levelCount = 2;
    levels.boundingRadius = 1.0f;
    world.AddComponent(lod, levels);
    inputs.layerMask = ~(1u << 5);
    inputs.viewportHeight = 720.0f;

    const MeshletInstanceGather& out = Gather();
    const Case cases[] = {
        {"plain", plain, true},           {"invisible", invisible, false}, {"masked layer 5", layer5, false},
        {"layer 40", layer40, true},      {"skinned", skinned, false},     {"zero bones", boneless, true},
        {"no meshlet set", noSet, false}, {"slot 569", pastSlots, false},  {"far LOD level", lod, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(out.IsDrawn(c.entity), c.gathered) << c.what;
    }
    // The three are plain, layer 40 and zero bones.
    ASSERT_EQ(out.Count(), 3u);
    EXPECT_EQ(out.Records()[0].model, world.GetComponent<Transform>(plain)->GetLocalMatrix());
    // The entities refused between plain and layer 40 leave no gap: mesh 2 follows directly as the
    // second record.
    EXPECT_EQ(out.Records()[1].meshID, 2u);

    // Without a Layer component bit 0 decides; a new frame clears every mark.
    inputs.layerMask = ~1u;
    // This restarts the same gather that out refers to, so out must not be read for the first
    // mask's results after this line.
    const MeshletInstanceGather& masked = Gather();
    EXPECT_FALSE(masked.IsDrawn(plain));
    EXPECT_FALSE(masked.IsDrawn(boneless));
    // Bit 5 is set again in the new mask, so the entity refused before is now gathered.
    EXPECT_TRUE(masked.IsDrawn(layer5));
    EXPECT_TRUE(masked.IsDrawn(layer40));
    EXPECT_EQ(masked.Count(), 2u);
}

// The 65th eligible entity is left to the static batch, which draws it and
// none of the 64 the meshlet path drew.
TEST_F(MeshletGatherTest, TheSixtyFifthEntityIsLeftToTheStaticBatch) {
    std::vector<EntityID> entities;
    for (int i = 0; i < 65; ++i) {
        // The depths run from 5.0 to 11.4, which gives each entity its own matrix and lets the
        // check below recognise the last one.
        entities.push_back(Add(0, glm::vec3(0.0f, 0.0f, 5.0f + 0.1f * static_cast<float>(i))));
    }
    const MeshletInstanceGather& out = Gather();
    EXPECT_EQ(out.Count(), kMaxMeshletInstances);
    for (int i = 0; i < 64; ++i) {
        EXPECT_TRUE(out.IsDrawn(entities[static_cast<std::size_t>(i)])) << i;
    }
    EXPECT_FALSE(out.IsDrawn(entities[64]));

    StaticDrawInputs batch;
    // The box spans 10 units to each side and 100 in depth, and the slot bounds are unit cubes, so
    // all 65 entities lie inside it. Frustum culling then cannot account for a missing draw.
    batch.frustum = core::Frustum::FromMatrix(glm::orthoLH_ZO(-10.0f, 10.0f, -10.0f, 10.0f, 0.0f, 100.0f));
    for (core::AABB& box : batch.slotBounds) {
        box = core::AABB{glm::vec3(-0.5f), glm::vec3(0.5f)};
    }
    // The callback reads the gather by reference and stays set in both passes, so meshletStatic
    // alone decides whether the marks count. The gather must not be restarted while a collector
    // uses it.
    batch.drawnByMeshlets = [&out](EntityID e) { return out.IsDrawn(e); };
    for (const bool meshletStatic : {true, false}) {
        batch.meshletStatic = meshletStatic;
        // A collector for each pass starts with empty lists; a shared one would carry the first
        // pass's instance into the count of 65.
        StaticDrawCollector collector(world, batch);
        world.ForEach<Transform, core::MeshComponent>(
            [&collector](EntityID e, Transform& t, core::MeshComponent& m) { collector.CollectStaticDraw(e, t, m); });
        // With r.meshlet.static off (or r.meshlet_demo off) the batch draws everything.
        ASSERT_EQ(collector.instances[0].size(), meshletStatic ? 1u : 65u);
        // Entity 64 is the sole instance in the first pass and the last of 65 in the second, which
        // relies on ForEach visiting entities in creation order.
        EXPECT_EQ(collector.instances[0].back().model, world.GetComponent<Transform>(entities[64])->GetLocalMatrix());
    }
}

TEST_F(MeshletGatherTest, MaterialFieldsAndOverridesFillTheRecord) {
    Add(0);  // record 0: no material of its own
    const EntityID textured = Add(2);
    core::MaterialParams material;
    // The alpha of 0.9 does not reach the record, because baseColor.w there holds the parallax
    // height scale.
    material.baseColor = glm::vec4(0.2f, 0.3f, 0.4f, 0.9f);
    material.metallic = 0.6f;
    material.roughness = 0.7f;
    material.transmission = 0.25f;
    material.emissive = glm::vec3(1.0f, 2.0f, 3.0f);
    material.albedoMap = 101;         // slot 11
    material.emissiveMap = 102;       // slot 12
    material.ormMap = 7;              // no slot: the default stays
    material.normalMap = 103;         // slot 13
    material.detailAlbedoMap = 5;     // no slot: 0
    material.aoMap = 104;             // slot 14
    material.detailRoughnessMap = 0;  // none: 0
    material.heightMap = 105;         // slot 15, with its own scale
    material.heightScale = 0.04f;
    material.detailNormalMap = 106;  // slot 16
    material.detailTiling = 4.0f;
    material.detailFadeStart = 10.0f;
    material.detailFadeEnd = 20.0f;
    material.uvScale = glm::vec2(2.0f, 3.0f);
    material.uvOffset = glm::vec2(0.5f, 0.25f);
    material.uvRotation = 0.3f;
    material.triplanarScale = 0.2f;
    material.triplanarSharpness = 4.0f;
    material.layerMap = 107;  // slot 17
    material.layerBlend = 0.6f;
    world.AddComponent(textured, material);
    // These two serve only materials without a height map of their own: record 0 takes 0.08 and
    // slot 9, while record 1 keeps 0.04 and slot 15.
    inputs.pom = 0.08f;
    inputs.parallaxHeightSlot = 9;

    const MeshletInstanceGather& out = Gather();
    ASSERT_EQ(out.Count(), 2u);
    const GPUMeshletInstance& b = out.Records()[0];
    EXPECT_EQ(b.metallic, 0.0f);
    EXPECT_EQ(b.roughness, 0.5f);
    EXPECT_EQ(b.textureSlot, 7u);
    EXPECT_EQ(b.baseColor, glm::vec4(1.0f, 1.0f, 1.0f, 0.08f));  // r.pom with the built-in height map
    // The fields are transmission, then the emissive, normal and ORM map slots. Absent emissive
    // and ORM maps fall back to the default slot 7, but an absent normal map is 0.
    EXPECT_EQ(b.extra, glm::vec4(0.0f, 7.0f, 0.0f, 7.0f));
    EXPECT_EQ(b.emissive, glm::vec4(0.0f, 0.0f, 0.0f, 9.0f));
    EXPECT_EQ(b.detail, glm::vec4(0.0f, 8.0f, 0.0f, 0.0f));
    EXPECT_EQ(b.uvTransform, glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(b.uvTransform2, glm::vec4(0.0f));
    EXPECT_EQ(b.detail2, glm::vec4(0.0f));

    const GPUMeshletInstance& t = out.Records()[1];
    EXPECT_EQ(t.meshID, 2u);
    EXPECT_EQ(t.metallic, 0.6f);
    EXPECT_EQ(t.roughness, 0.7f);
    EXPECT_EQ(t.textureSlot, 11u);
    EXPECT_EQ(t.baseColor, glm::vec4(0.2f, 0.3f, 0.4f, 0.04f));  // the material's own height map and scale
    EXPECT_EQ(t.extra, glm::vec4(0.25f, 12.0f, 13.0f, 7.0f));
    EXPECT_EQ(t.emissive, glm::vec4(1.0f, 2.0f, 3.0f, 15.0f));
    // Packed as detail normal slot, tiling, fade start and fade end.
    EXPECT_EQ(t.detail, glm::vec4(16.0f, 4.0f, 10.0f, 20.0f));
    EXPECT_EQ(t.uvTransform, glm::vec4(2.0f, 3.0f, 0.5f, 0.25f));
    // x is the uv rotation, z the triplanar scale and w its sharpness.
    EXPECT_EQ(t.uvTransform2, glm::vec4(0.3f, 0.0f, 0.2f, 4.0f));
    // x is the ambient occlusion slot, z the layer map's slot and w the layer blend.
    EXPECT_EQ(t.detail2, glm::vec4(14.0f, 0.0f, 17.0f, 0.6f));

    // The r.material overrides win over every entity's values; r.pom 0
    // leaves parallax to materials with their own height map.
    inputs.pom = 0.0f;
    inputs.materialMetallic = 1.0f;
    // Zero is a real override and not a sign for unset: the textured entity's 0.7 must become 0.
    inputs.materialRoughness = 0.0f;
    inputs.materialTransmission = 0.5f;
    const MeshletInstanceGather& overridden = Gather();
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(overridden.Records()[i].metallic, 1.0f) << i;
        EXPECT_EQ(overridden.Records()[i].roughness, 0.0f) << i;
        EXPECT_EQ(overridden.Records()[i].extra.x, 0.5f) << i;
    }
    EXPECT_EQ(overridden.Records()[0].baseColor.w, 0.0f);
    // parallaxHeightSlot is still 9, yet with r.pom at 0 the record drops the slot along with the
    // scale.
    EXPECT_EQ(overridden.Records()[0].emissive.w, 0.0f);
    EXPECT_EQ(overridden.Records()[1].baseColor.w, 0.04f);
}

// A model-space plane and camera give the same answers as the world ones.
TEST(MeshletPush, PlanesAndCameraInModelSpace) {
    const glm::mat4 viewProj = glm::perspectiveLH_ZO(1.0f, 1.5f, 0.1f, 100.0f) *
                               glm::lookAtLH(glm::vec3(1.0f, 2.0f, -6.0f), glm::vec3(0.0f), glm::vec3(0, 1, 0));
    const core::Frustum frustum = core::Frustum::FromMatrix(viewProj);
    // Translation, rotation and a scale of 2 together make a plane or camera that skips any part
    // of the transform fail the checks.
    const glm::mat4 model = glm::scale(
        glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, -1.0f, 2.0f)), 0.7f, glm::vec3(0.0f, 1.0f, 0.0f)),
        glm::vec3(2.0f));
    const glm::vec3 camera(1.0f, 2.0f, -6.0f);
    const MeshletPushConstants push = MakeMeshletPush(viewProj, model, camera, frustum.planes, 77, 5);
    EXPECT_EQ(push.mvp, viewProj * model);
    EXPECT_EQ(push.meshletTotalCount, 77u);
    EXPECT_EQ(push.instanceID, 5u);
    EXPECT_EQ(push.colorize, 0u);
    EXPECT_EQ(push.color, glm::vec4(0.0f));
    EXPECT_EQ(push.cameraModelPos.w, 0.0f);
    // Carrying the model-space camera back through the model matrix checks it without repeating
    // the inverse in the test.
    const glm::vec4 cameraWorld = model * glm::vec4(glm::vec3(push.cameraModelPos), 1.0f);
    EXPECT_NEAR(cameraWorld.x, camera.x, 1e-4f);
    EXPECT_NEAR(cameraWorld.y, camera.y, 1e-4f);
    EXPECT_NEAR(cameraWorld.z, camera.z, 1e-4f);
    // At the origin only a plane's w takes part; the other two points bring in its normal.
    for (const glm::vec3 p : {glm::vec3(0.0f), glm::vec3(0.3f, -0.2f, 1.0f), glm::vec3(-5.0f, 4.0f, 9.0f)}) {
        const glm::vec4 world = model * glm::vec4(p, 1.0f);
        for (int k = 0; k < 6; ++k) {
            // The equality holds when the model plane is transpose(model) times the world plane.
            // With the scale of 2 its normal is twice as long as the world one, so the dot product
            // is still a world-space distance; normalising the plane in model space would halve it
            // and fail here.
            EXPECT_NEAR(glm::dot(push.frustumModelPlanes[k], glm::vec4(p, 1.0f)), glm::dot(frustum.planes[k], world),
                        1e-4f)
                << k;
        }
    }
}

}  // namespace
}  // namespace kavo::test
