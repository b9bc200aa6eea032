#include "engine/rhi/private/sdf/global_sdf_gather.h"

#include <gtest/gtest.h>

#include <array>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "tests/common/mesh_entity.h"

namespace kavo::rhi {
namespace {

EntityID AddMesh(core::World& world, const glm::vec3& position, std::uint32_t meshID, bool visible) {
    return test::AddMeshEntity(world, position, core::MeshComponent{meshID, 0, visible, false});
}

// Records carry the world-to-object matrix of the local transform and the
// raw slot; what follows the gathered count is not touched.
TEST(GlobalSdfGatherTest, RecordsHoldTheInverseLocalMatrixAndTheSlot) {
    core::World world;
    const EntityID e = world.CreateEntity();
    Transform t;
    t.position = glm::vec3(3.0f, -2.0f, 5.0f);
    t.rotation = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f)));
    t.scale = glm::vec3(2.0f, 0.5f, 1.5f);
    world.AddComponent(e, t);
    world.AddComponent(e, core::MeshComponent{7, 3, true, false});

    std::array<AuroraEntity, 3> records{};
    records[1].meshID = glm::uvec4(99u);
    const std::uint32_t count = GatherAuroraEntities(world, std::span<AuroraEntity>(records.data(), 1));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(records[0].meshID, glm::uvec4(7u, 0u, 0u, 0u));
    const glm::mat4 product = records[0].invModel * t.GetLocalMatrix();
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-5f) << c << "," << r;
        }
    }
    // A world point on the entity's local +x face lands at local (0.5, 0, 0).
    const glm::vec4 world4 = t.GetLocalMatrix() * glm::vec4(0.5f, 0.0f, 0.0f, 1.0f);
    const glm::vec4 local = records[0].invModel * world4;
    EXPECT_NEAR(local.x, 0.5f, 1e-5f);
    EXPECT_NEAR(local.y, 0.0f, 1e-5f);
    EXPECT_EQ(records[1].meshID, glm::uvec4(99u));

    // The local matrix takes a quaternion as stored, also one that is not of
    // unit length: the record still inverts exactly that matrix.
    core::World skewed;
    Transform s;
    s.position = glm::vec3(-1.0f, 4.0f, 2.0f);
    s.rotation = glm::quat(1.0f, 0.5f, -0.25f, 0.75f);
    s.scale = glm::vec3(0.5f, 3.0f, 1.25f);
    const EntityID k = skewed.CreateEntity();
    skewed.AddComponent(k, s);
    skewed.AddComponent(k, core::MeshComponent{2, 0, true, false});
    ASSERT_EQ(GatherAuroraEntities(skewed, std::span<AuroraEntity>(records.data(), 1)), 1u);
    const glm::mat4 skewedProduct = records[0].invModel * s.GetLocalMatrix();
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(skewedProduct[c][r], c == r ? 1.0f : 0.0f, 1e-5f) << c << "," << r;
        }
    }
}

// Only visible meshes with a slot below 569 count, in world order, and only
// the first 256 of them.
TEST(GlobalSdfGatherTest, FirstTwoHundredFiftySixVisibleMeshesInWorldOrder) {
    core::World world;
    AddMesh(world, glm::vec3(-1.0f), 0, false);  // invisible
    AddMesh(world, glm::vec3(-2.0f), 569, true);  // no such slot
    for (std::uint32_t i = 0; i < 300; ++i) {
        AddMesh(world, glm::vec3(static_cast<float>(i), 0.0f, 0.0f), i % 569, true);
        if (i == 100) {
            AddMesh(world, glm::vec3(-3.0f), 2, false);
        }
    }
    std::array<AuroraEntity, 257> records{};
    records[256].meshID = glm::uvec4(12345u);
    const std::uint32_t count = GatherAuroraEntities(world, std::span<AuroraEntity>(records.data(), 256));
    ASSERT_EQ(count, 256u);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The inverse translation of the i-th visible entity.
        ASSERT_FLOAT_EQ(records[i].invModel[3].x, -static_cast<float>(i)) << i;
        ASSERT_EQ(records[i].meshID.x, i % 569) << i;
    }
    EXPECT_EQ(records[256].meshID.x, 12345u);

    core::World empty;
    EXPECT_EQ(GatherAuroraEntities(empty, std::span<AuroraEntity>(records.data(), 256)), 0u);
    AddMesh(empty, glm::vec3(0.0f), 568, true);
    EXPECT_EQ(GatherAuroraEntities(empty, std::span<AuroraEntity>(records.data(), 256)), 1u);
    EXPECT_EQ(records[0].meshID.x, 568u);
}

TEST(GlobalSdfGatherTest, PushBlockPlacesTheVolumeAroundTheOrigin) {
    const GlobalSDFPushData push;
    EXPECT_EQ(push.volumeOrigin, glm::vec4(-16.0f, -16.0f, -16.0f, 0.0f));
    EXPECT_EQ(push.voxelSize, glm::vec4(0.25f, 0.25f, 0.25f, 0.0f));
    EXPECT_EQ(push.volumeOrigin.x + static_cast<float>(kGlobalSdfResolution) * push.voxelSize.x, kGlobalSdfExtent);
}

}  // namespace
}  // namespace kavo::rhi
