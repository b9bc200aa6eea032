/*
 * Checks on the CPU, with no Vulkan device, how casters are gathered, how their matrices are
 * multiplied and how the shadow sampler is described. The caster tests each fill a world and a
 * ShadowCasterMeshSource whose callbacks stand in for the level-of-detail choice and the buffer
 * lookup, then compare what comes out with the entities put in. Buffer handles are made from the
 * slot number, so a handle in a result tells which slot it came from.
 */
#include "engine/rhi/private/shadows/shadow_casters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/shadows/shadow_sampler.h"
#include "tests/common/mesh_entity.h"
#include "tests/common/placed_entity.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// Fake buffer handles: non-null values that are never dereferenced.
VkBuffer FakeBuffer(std::uintptr_t n) {
    // The number is the handle's whole identity, so two handles compare equal exactly when they
    // were made from the same number.
    return reinterpret_cast<VkBuffer>(n);
}

// One callback of DrawShadowCasters, reduced to the values the test compares.
struct Drawn {
    VkBuffer vertex;
    std::uint32_t indexCount;
    glm::vec3 position;
};

TEST(ShadowCasters, VisibleMeshesWithBuffersAreDrawnThroughTheirLevelOfDetail) {
    core::World world;
    // Entities differ in x, so the translation of a drawn matrix names the entity it belongs to.
    const auto add = [&](std::uint32_t mesh, bool visible, float x) {
        const EntityID id = AddEntityAt(world, glm::vec3(x, 0.0f, 0.0f));
        core::MeshComponent m;
        m.meshID = mesh;
        m.visible = visible;
        world.AddComponent(id, m);
        return id;
    };
    add(0, true, 1.0f);                              // drawn
    add(0, false, 2.0f);                             // hidden: no shadow
    add(3, true, 3.0f);                              // slot 3 has no index buffer
    add(600, true, 4.0f);                            // past the last slot
    add(7, true, 5.0f);                              // the level of detail turns 7 into 8
    add(9, true, 6.0f);                              // the level of detail picks a slot past 568
    const EntityID meshOnly = world.CreateEntity();  // no Transform: not a caster
    // Visible and in a slot that has buffers, so the absent Transform is the one thing that keeps
    // it out.
    world.AddComponent(meshOnly, core::MeshComponent{0, 0, true, true});

    ShadowCasterMeshSource source;
    source.selectMeshLod = [](core::World&, EntityID, std::uint32_t base, const Transform&) {
        // Slot 9 is in range before the choice and out of range after it, which shows that the
        // limit applies to the chosen slot and not just to the entity's own meshID.
        return base == 7 ? 8u : base == 9 ? 569u : base;
    };
    // Answers with usable buffers for every slot except 3, even for 569 and 600. Those two can
    // therefore only be left out by a range check in the code under test, not by this lookup.
    source.meshBuffers = [](std::uint32_t slot) {
        ShadowCasterMesh mesh;
        mesh.vertexBuffer = FakeBuffer(0x1000 + slot);
        mesh.indexBuffer = slot == 3 ? VK_NULL_HANDLE : FakeBuffer(0x2000 + slot);
        // A different count per slot ties the index count to the mesh: slot 8 gives 36 + 8 = 44.
        mesh.indexCount = 36 + slot;
        return mesh;
    };
    std::vector<Drawn> drawn;
    const std::uint32_t count = DrawShadowCasters(world, source, [&](const ShadowCasterMesh& mesh, const glm::mat4& m) {
        // Column 3 of a glm matrix holds the translation.
        drawn.push_back(Drawn{mesh.vertexBuffer, mesh.indexCount, glm::vec3(m[3])});
    });
    // Of the seven entities only those at x = 1 (slot 0) and x = 5 (slot 7, drawn as 8) pass every
    // condition.
    ASSERT_EQ(count, 2u);
    ASSERT_EQ(drawn.size(), 2u);
    // Archetype order: both drawn entities share one archetype, in creation order.
    EXPECT_EQ(drawn[0].vertex, FakeBuffer(0x1000));
    EXPECT_EQ(drawn[0].indexCount, 36u);
    EXPECT_EQ(drawn[0].position, glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(drawn[1].vertex, FakeBuffer(0x1008));
    EXPECT_EQ(drawn[1].indexCount, 44u);
    EXPECT_EQ(drawn[1].position, glm::vec3(5.0f, 0.0f, 0.0f));
}

TEST(ShadowCasters, WithoutAMeshTableNothingIsDrawn) {
    core::World world;
    const EntityID id = world.CreateEntity();
    world.AddComponent(id, Transform{});
    // A caster in every other respect, so the unset buffer lookup alone accounts for the zero.
    world.AddComponent(id, core::MeshComponent{0, 0, true, true});
    std::uint32_t calls = 0;
    EXPECT_EQ(
        DrawShadowCasters(world, ShadowCasterMeshSource{}, [&](const ShadowCasterMesh&, const glm::mat4&) { ++calls; }),
        0u);
    EXPECT_EQ(calls, 0u);
}

// Without an override a caster takes the level the scene draws for its
// distance from the camera, and each slot's buffers are asked for once.
TEST(ShadowCasters, LevelOfDetailFollowsTheCameraAndEachSlotIsLookedUpOnce) {
    core::World world;
    core::MeshLOD lod;
    // Each level pairs a mesh slot with the smallest view coverage it is used for. The last
    // threshold is 0, so level 1 takes whatever falls below 0.1.
    lod.levels[0] = {30, 0.1f};
    lod.levels[1] = {31, 0.0f};
    lod.levelCount = 2;
    lod.boundingRadius = 1.0f;
    for (int i = 0; i < 3; ++i) {
        // Slot 10 appears in no expected list: the level's slot replaces the entity's meshID.
        // Three equal entities make a repeated lookup visible.
        const EntityID id = AddMeshEntity(world, glm::vec3(0.0f, 0.0f, 5.0f), core::MeshComponent{10, 0, true, true});
        world.AddComponent(id, lod);
    }
    // The sphere covers 1 / (2 d tan 30deg) of the view: 0.87 at d = 1, 0.017 at d = 50.
    const std::pair<glm::vec3, std::uint32_t> cases[] = {{glm::vec3(0.0f, 0.0f, 4.0f), 30u},
                                                         {glm::vec3(0.0f, 0.0f, -45.0f), 31u}};
    for (const auto& [camera, slot] : cases) {
        std::vector<std::uint32_t> asked;
        // selectMeshLod stays unset, which leaves the choice to the camera position and viewport
        // height given here.
        ShadowCasterMeshSource source;
        source.lodCameraPosition = camera;
        source.lodViewportHeight = 720.0f;
        source.meshBuffers = [&asked](std::uint32_t s) {
            asked.push_back(s);
            return ShadowCasterMesh{FakeBuffer(0x1000 + s), FakeBuffer(0x2000 + s), 36};
        };
        std::vector<ShadowCaster> casters;
        EXPECT_EQ(CollectShadowCasters(world, source, casters), 3u) << camera.z;
        // Comparing the whole list checks both the slot and that it was asked for once, though
        // three casters were collected.
        EXPECT_EQ(asked, std::vector<std::uint32_t>{slot}) << camera.z;
        for (const ShadowCaster& caster : casters) {
            EXPECT_EQ(caster.mesh.vertexBuffer, FakeBuffer(0x1000 + slot)) << camera.z;
        }
    }
}

TEST(ShadowCasters, CasterMvpIsGlmsProductToTheBit) {
    Transform model;
    model.position = glm::vec3(3.0f, -2.0f, 7.5f);
    model.rotation = glm::quat(0.8f, 0.2f, -0.4f, 0.1f);
    // Unequal scales, one of them negative, and a rotation about no main axis keep the terms of
    // the product from cancelling or coinciding.
    model.scale = glm::vec3(0.3f, 1.7f, -2.0f);
    // An orthographic light leaves the bottom row at 0, 0, 0, 1, a perspective one does not;
    // together they would expose a shortcut that assumes an affine matrix.
    const glm::mat4 lights[] = {
        glm::orthoLH_ZO(-20.0f, 20.0f, -20.0f, 20.0f, 0.0f, 100.0f) *
            glm::lookAtLH(glm::vec3(10.0f, 50.0f, -3.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f)),
        glm::perspectiveLH_ZO(1.1f, 1.3f, 0.1f, 500.0f),
    };
    for (const glm::mat4& light : lights) {
        glm::mat4 mvp;
        MultiplyCasterMvp(mvp, light, model.GetLocalMatrix());
        const glm::mat4 expected = light * model.GetLocalMatrix();
        // Compares bytes because == would accept -0.0 for 0.0, and a tolerance would hide a
        // different order of the float operations.
        EXPECT_EQ(std::memcmp(&mvp, &expected, sizeof(glm::mat4)), 0);
    }
}

TEST(ShadowSampler, LinearOnlyWhereTheDepthFormatSupportsIt) {
    // Vulkan allows linear filtering only for formats that report the linear filter feature; the
    // second mask lacks that bit, so the choice must fall back to nearest.
    EXPECT_EQ(ChooseShadowSamplerFilter(VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
                                        VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT),
              VK_FILTER_LINEAR);
    EXPECT_EQ(
        ChooseShadowSamplerFilter(VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT),
        VK_FILTER_NEAREST);
    const VkSamplerCreateInfo info = MakeShadowSamplerInfo(VK_FILTER_NEAREST);
    EXPECT_EQ(info.magFilter, VK_FILTER_NEAREST);
    EXPECT_EQ(info.minFilter, VK_FILTER_NEAREST);
    EXPECT_EQ(info.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
    EXPECT_EQ(info.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
    EXPECT_EQ(info.addressModeW, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
    // A lookup outside the map reads the border, depth 1.0, which is the far end of the depth
    // range.
    EXPECT_EQ(info.borderColor, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE);
    EXPECT_EQ(info.maxLod, 1.0f);
    // With comparison off, a sample returns the stored depth itself and not a pass or fail result.
    EXPECT_EQ(info.compareEnable, VK_FALSE);
    EXPECT_EQ(info.anisotropyEnable, VK_FALSE);
}

}  // namespace
}  // namespace kavo::test
