// The TLAS gather on a renderer without a device: which entities become
// instances, the records they get, the materials' texture slots and the
// emissive triangles gathered with them.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/raytracing/tlas_gather_state.h"
#include "engine/rhi/private/raytracing/tlas_instance_record.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "engine/rhi/renderer.h"
#include "tests/common/mesh_entity.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// Calls Renderer::GatherTLASInstance for the mesh entities of a small world and checks what it
// leaves in CPU memory; no TLAS is built. The fixture fakes the acceleration structures and
// texture entries, a test spawns entities, and Gather walks them and returns how many became
// instances. The instance and material arrays are fixture members that Gather does not clear, so
// only the entries below the returned count belong to the last gather. Renderer settings and the
// layer mask also carry over from one gather to the next within a test.
constexpr std::uint32_t kSlotWithoutBLAS = 3;

class TLASGatherTest : public ::testing::Test {
protected:
    TLASGatherTest() {
        // Every slot up to 12 has a structure except slot 3; the handles are
        // never used without a device.
        for (std::uint32_t slot = 0; slot <= 12; ++slot) {
            if (slot != kSlotWithoutBLAS) {
                renderer.rtScene->BLAS(slot).handle = reinterpret_cast<VkAccelerationStructureKHR>(0x1000 + slot);
                // The address carries the slot, so a test can tell which structure an instance
                // refers to: slot 12 gives 0xA000C.
                renderer.rtScene->BLAS(slot).deviceAddress = 0xA0000 + slot;
            }
        }
        // Texture ids 0..4 with bindless slots 0, 10, 20, 30, 40.
        for (std::int32_t i = 0; i < 5; ++i) {
            // The slot differs from the id for every id but 0, so an id passed on unresolved shows
            // up: id 2 must come out as 20.
            renderer.textureTable->Entries().push_back(TextureEntry{.bindlessSlot = i * 10});
        }
    }

    EntityID Spawn(std::uint32_t meshId, const glm::vec3& position = glm::vec3(0.0f)) {
        return AddMeshEntity(world, position, core::MeshComponent{meshId, 0, true, true});
    }

    std::uint32_t Gather() {
        // A new state for each call, so neither the count nor the largest dispersion carries over
        // from an earlier gather.
        TLASGatherState state;
        state.world = &world;
        state.instances = instances.data();
        state.materials = materials.data();
        // Four different values, so an expectation can tell which default a material fell back to.
        state.defaults = RTTextureSlots{1, 2, 3, 4};
        // The list lives in the renderer's scene and not in the state, so it is emptied by hand
        // before the walk.
        renderer.rtScene->Emissive().Clear();
        world.ForEach<Transform, core::MeshComponent>(
            [this, &state](EntityID e, Transform& t, core::MeshComponent& m) {
                renderer.GatherTLASInstance(state, e, t, m);
            });
        maxDispersion = state.maxDispersion;
        return state.count;
    }

    static std::uint32_t SlotOf(const VkAccelerationStructureInstanceKHR& instance) {
        // The field is a 24-bit bit-field; returning it widened gives the expectations a plain
        // unsigned value. A closest-hit shader reads the same number as gl_InstanceCustomIndexEXT.
        return instance.instanceCustomIndex;
    }

    Renderer renderer;
    core::World world;
    std::array<VkAccelerationStructureInstanceKHR, kMaxTLASInstances> instances{};
    std::array<RTInstanceMaterial, kMaxTLASInstances> materials{};
    float maxDispersion = 0.0f;  // of the last gather
};

TEST_F(TLASGatherTest, SkipsWhatIsNotRayTraced) {
    // setUp runs after the entity is spawned and before the gather, and may change the entity or
    // the renderer.
    struct Case {
        std::string label;
        std::function<void(core::World&, EntityID, Renderer&)> setUp;
        bool traced;
    };
    // The order matters at the end: the checks after the loop read what the last case left in
    // instances[0], so that case has to be a traced one.
    const Case cases[] = {
        {"visible on layer 0", [](core::World&, EntityID, Renderer&) {}, true},
        {"invisible", [](core::World& w, EntityID e, Renderer&) { w.GetComponent<core::MeshComponent>(e)->visible = false; },
         false},
        {"no layer with bit 0 off",
         [](core::World&, EntityID, Renderer& r) { r.renderLayerMask = ~1u; }, false},
        {"layer 5 with its bit off",
         [](core::World& w, EntityID e, Renderer& r) {
             w.AddComponent(e, core::Layer{5});
             r.renderLayerMask = ~(1u << 5);
         },
         false},
        {"layer 5 with its bit on",
         [](core::World& w, EntityID e, Renderer& r) {
             w.AddComponent(e, core::Layer{5});
             r.renderLayerMask = 1u << 5;
         },
         true},
        {"layer 40 with an empty mask",
         [](core::World& w, EntityID e, Renderer& r) {
             // A 32-bit mask has no bit for layer 40, and shifting 1u that far is undefined, so
             // the entity must be traced even with an empty mask.
             w.AddComponent(e, core::Layer{40});
             r.renderLayerMask = 0;
         },
         true},
        {"skinned with bones",
         [](core::World& w, EntityID e, Renderer&) {
             core::SkinnedPose pose;
             // The bone count decides, not the presence of the component; the next case adds a
             // pose without bones and is traced.
             pose.boneCount = 2;
             w.AddComponent(e, pose);
         },
         false},
        {"a pose without bones", [](core::World& w, EntityID e, Renderer&) { w.AddComponent(e, core::SkinnedPose{}); },
         true},
        {"a slot without BLAS",
         [](core::World& w, EntityID e, Renderer&) { w.GetComponent<core::MeshComponent>(e)->meshID = kSlotWithoutBLAS; },
         false},
        {"a slot past 568",
         [](core::World& w, EntityID e, Renderer&) { w.GetComponent<core::MeshComponent>(e)->meshID = 569; }, false},
        {"a LOD slot of 600",
         [](core::World& w, EntityID e, Renderer&) {
             core::MeshLOD lod;
             // The entity's own mesh id stays 7, which has a structure. It is left out all the
             // same, because the slot of the LOD level is the one that counts.
             lod.levels[0] = {600, 0.0f};
             lod.levelCount = 1;
             w.AddComponent(e, lod);
         },
         false},
        {"a LOD slot of 12",
         [](core::World& w, EntityID e, Renderer&) {
             core::MeshLOD lod;
             lod.levels[0] = {12, 0.0f};
             lod.levelCount = 1;
             w.AddComponent(e, lod);
         },
         true},
    };
    for (const Case& c : cases) {
        // Earlier cases narrow the mask, so it is opened again before each one.
        renderer.renderLayerMask = 0xFFFFFFFFu;
        const EntityID e = Spawn(7);
        c.setUp(world, e, renderer);
        EXPECT_EQ(Gather(), c.traced ? 1u : 0u) << c.label;
        // Without this the entities of earlier cases would be counted too, and the expected count
        // could not be 0 or 1.
        world.DestroyEntity(e);
    }
    EXPECT_EQ(SlotOf(instances[0]), 12u) << "the LOD's slot is the instance's";
    EXPECT_EQ(instances[0].accelerationStructureReference, 0xA0000u + 12);
}

TEST_F(TLASGatherTest, The257thVisibleEntityIsLeftOut) {
    for (std::uint32_t i = 0; i < 257; ++i) {
        // The x position numbers the entity and the mesh alternates between 7 and 8, so a swapped
        // or skipped instance shows in the translation and in the slot.
        Spawn(i % 2 == 0 ? 7 : 8, glm::vec3(static_cast<float>(i), 0.0f, 0.0f));
    }
    ASSERT_EQ(Gather(), 256u);
    for (std::uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(instances[i].transform.matrix[0][3], static_cast<float>(i)) << "gather order, instance " << i;
        EXPECT_EQ(SlotOf(instances[i]), i % 2 == 0 ? 7u : 8u);
    }
}

TEST_F(TLASGatherTest, MaterialsSitBesideTheirInstancesWithResolvedSlots) {
    Spawn(7);  // no MaterialParams: the defaults
    const EntityID own = Spawn(8);
    core::MaterialParams params;
    params.metallic = 0.75f;
    params.albedoMap = 2;      // bindless slot 20
    params.emissiveMap = 99;   // not registered: the default stays
    params.normalMap = 0;      // none
    params.ormMap = 4;         // slot 40
    params.dispersion = 0.3f;
    world.AddComponent(own, params);
    const EntityID other = Spawn(9);
    core::MaterialParams more;
    more.dispersion = 0.7f;
    world.AddComponent(other, more);

    ASSERT_EQ(Gather(), 3u);
    EXPECT_EQ(materials[0].metallic, 0.0f);
    EXPECT_EQ(materials[0].textureSlot, 1u);
    EXPECT_EQ(materials[1].metallic, 0.75f);
    EXPECT_EQ(materials[1].textureSlot, 20u);
    // The two maps that resolve to no texture, one unregistered and one 0, keep the defaults 2 and
    // 3.
    EXPECT_EQ(materials[1].extra2.w, 2.0f);
    EXPECT_EQ(materials[1].extra3.x, 3.0f);
    EXPECT_EQ(materials[1].extra3.y, 40.0f);
    // The largest of the gathered values 0.3 and 0.7, not the last one's by chance of order alone.
    EXPECT_EQ(maxDispersion, 0.7f);

    // A value of zero or more set here replaces the metallic of every material, with or without
    // MaterialParams; the negative one below gives the entity its own 0.75 back.
    renderer.settings.materialMetallic = 0.2f;
    ASSERT_EQ(Gather(), 3u);
    EXPECT_EQ(materials[0].metallic, 0.2f);
    EXPECT_EQ(materials[1].metallic, 0.2f);
    renderer.settings.materialMetallic = -1.0f;
    ASSERT_EQ(Gather(), 3u);
    EXPECT_EQ(materials[1].metallic, 0.75f);
}

TEST_F(TLASGatherTest, EmissiveTrianglesOnlyWithMeshLightsAndAnEmissiveMaterial) {
    // Slot 10: 200 triangles, slot 11: 300.
    const auto fill = [this](std::uint32_t slot, std::uint32_t triangles) {
        MeshSlot& s = renderer.meshes->Slots()[slot];
        for (std::uint32_t k = 0; k < triangles; ++k) {
            // Three vertices per triangle and none shared, so triangle k uses indices 3k to 3k +
            // 2. Its legs are 1 long, which makes its area 0.5.
            s.positions.insert(s.positions.end(), {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
            s.texCoords.insert(s.texCoords.end(), {{0, 0}, {1, 0}, {0, 1}});
            s.indices.insert(s.indices.end(), {3 * k, 3 * k + 1, 3 * k + 2});
        }
    };
    fill(10, 200);
    fill(11, 300);
    core::MaterialParams glow;
    glow.emissive = {1.0f, 0.5f, 0.0f};
    world.AddComponent(Spawn(10, {5, 0, 0}), glow);
    world.AddComponent(Spawn(11), glow);
    Spawn(11);  // not emissive

    ASSERT_EQ(Gather(), 3u);
    EXPECT_EQ(renderer.rtScene->Emissive().count, 0u) << "r.pt.meshlight is off";

    renderer.settings.ptMeshLight = true;
    ASSERT_EQ(Gather(), 3u);
    const EmissiveTriangleList& list = renderer.rtScene->Emissive();
    // The two glowing instances offer 200 + 300 triangles, but the list stops at 256: all 200 of
    // the first and 56 of the second.
    ASSERT_EQ(list.count, 256u);
    // 256 triangles of area 0.5 each; those beyond the limit must not add to the sum.
    EXPECT_FLOAT_EQ(list.totalArea, 128.0f);
    EXPECT_EQ(list.triangles[0].v0, glm::vec4(5.0f, 0.0f, 0.0f, 1.0f)) << "in world space";
    EXPECT_EQ(list.triangles[199].v0.x, 5.0f);
    EXPECT_EQ(list.triangles[200].v0.x, 0.0f) << "the second instance fills the rest";
    EXPECT_EQ(list.triangles[255].v1, glm::vec4(1.0f, 0.0f, 0.0f, 0.5f));
}

}  // namespace
}  // namespace kavo::test
