// The mesh volumes and the global distance volume on lavapipe, read back and
// checked against the same rules evaluated on the CPU.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/sdf/analytic_sdf.h"
#include "engine/rhi/private/sdf/global_sdf_gather.h"
#include "engine/rhi/private/sdf/mesh_sdf_bake.h"
#include "tests/rhi/sdf/aurora_gpu_fixture.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

struct Nearest {
    float distance = kGlobalSdfEmptyDistance;
    float second = kGlobalSdfEmptyDistance;  // the runner-up, to know when the winner is clear
    std::uint32_t winner = 0;
};

// The volume's rule on the CPU: object-space distance of each record's
// primitive (every type above 2 a cylinder), first minimum wins.
Nearest EvaluateOnCpu(const std::vector<AuroraEntity>& records, const glm::vec3& world) {
    Nearest n;
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        const glm::vec3 local = glm::vec3(records[i].invModel * glm::vec4(world, 1.0f));
        const std::uint32_t type = std::min(records[i].meshID.x, kSdfCylinder);
        const float d = AnalyticSDF(type, local);
        if (d < n.distance) {
            n.second = n.distance;
            n.distance = d;
            n.winner = i;
        } else {
            n.second = std::min(n.second, d);
        }
    }
    return n;
}

glm::vec3 VoxelCentre(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return glm::vec3(-16.0f) + (glm::vec3(x, y, z) + 0.5f) * 0.5f;
}

EntityID AddEntity(core::World& world, const glm::vec3& position, const glm::quat& rotation, const glm::vec3& scale,
                   std::uint32_t meshID, bool visible = true) {
    const EntityID e = world.CreateEntity();
    Transform t;
    t.position = position;
    t.rotation = rotation;
    t.scale = scale;
    world.AddComponent(e, t);
    world.AddComponent(e, core::MeshComponent{meshID, 0, visible, false});
    return e;
}

class AuroraSdfGpuTest : public AuroraGpuTest {
protected:
    void SetUp() override {
        AuroraGpuTest::SetUp();
        if (!renderer->vk->aurora.globalPipeline) {
            ASSERT_TRUE(renderer->CreateAuroraGlobalSDF());
        }
        renderer->settings.auroraGlobal = true;
    }
    // (distance, record) of every voxel, x fastest.
    std::vector<float> ReadGlobal() {
        return HalfsToFloats(ReadImage(renderer->vk->aurora.globalVolume.image, {64, 64, 64}, 1, 4));
    }
    void Compose(core::World& world, std::uint32_t slot = 0) {
        RunFrame(slot, [&] { renderer->DispatchAuroraGlobalSDF(world); });
    }
};

TEST_F(AuroraSdfGpuTest, MeshVolumesHoldTheBakedSamples) {
    EXPECT_TRUE(AuroraGpuEnvironment::s_meshSdfsMade);
    EXPECT_EQ(renderer->vk->aurora.meshSdfBytes, 569u * 65536u);
    ExpectDeviceValidationClean(*renderer->device);  // the bake, before any test ran
    std::vector<std::uint16_t> expected(kMeshSdfSampleCount);
    for (std::uint32_t slot : {0u, 3u, 4u, 568u}) {
        BakeMeshSDFSamples(slot, std::span<std::uint16_t, kMeshSdfSampleCount>(expected.data(), expected.size()));
        const std::vector<std::uint8_t> read =
            ReadImage(renderer->vk->aurora.meshVolumes[slot].image, {32, 32, 32}, 1, 2);
        ASSERT_EQ(read.size(), kMeshSdfBytes);
        EXPECT_EQ(std::memcmp(read.data(), expected.data(), kMeshSdfBytes), 0) << "slot " << slot;
    }
}

// Scaled and rotated entities of every kind, a runtime slot among them (a
// cylinder here), against the CPU at voxels all over the volume.
TEST_F(AuroraSdfGpuTest, GlobalVolumeMatchesTheRuleOnTheCpu) {
    core::World world;
    AddEntity(world, {2.0f, 0.5f, -1.0f}, glm::angleAxis(0.6f, glm::normalize(glm::vec3(1, 1, 0))), {2.0f, 1.0f, 0.5f},
              0);
    AddEntity(world, {-3.0f, 1.0f, 2.0f}, glm::quat(1, 0, 0, 0), {6.0f, 1.0f, 4.0f}, 1);
    AddEntity(world, {0.0f, -2.0f, 4.0f}, glm::quat(1, 0, 0, 0), {3.0f, 3.0f, 3.0f}, 2);
    AddEntity(world, {-6.0f, 0.0f, -5.0f}, glm::angleAxis(1.2f, glm::vec3(0, 0, 1)), {1.0f, 4.0f, 1.0f}, 3);
    AddEntity(world, {8.0f, 3.0f, 8.0f}, glm::angleAxis(0.4f, glm::vec3(0, 1, 0)), {2.0f, 2.0f, 2.0f}, 42);
    AddEntity(world, {0.0f, 10.0f, 0.0f}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 5);
    std::vector<AuroraEntity> records(6);
    ASSERT_EQ(GatherAuroraEntities(world, records), 6u);

    Compose(world);
    EXPECT_EQ(renderer->vk->aurora.entityCount, 6u);
    const std::vector<float> volume = ReadGlobal();
    ASSERT_EQ(volume.size(), 64u * 64u * 64u * 2u);
    std::uint32_t checked = 0;
    std::uint32_t winners[6] = {};
    // A lattice through the whole volume plus the voxels around each entity.
    std::vector<glm::uvec3> voxels;
    for (std::uint32_t z = 1; z < 64; z += 7) {
        for (std::uint32_t y = 2; y < 64; y += 5) {
            for (std::uint32_t x = 0; x < 64; x += 3) {
                voxels.emplace_back(x, y, z);
            }
        }
    }
    for (const AuroraEntity& r : records) {
        const glm::vec3 centre = glm::vec3(glm::inverse(r.invModel)[3]);
        const glm::ivec3 v = glm::ivec3(glm::floor((centre + 16.0f) / 0.5f));
        for (int dz = -3; dz <= 3; ++dz) {
            for (int dy = -3; dy <= 3; ++dy) {
                for (int dx = -3; dx <= 3; ++dx) {
                    const glm::ivec3 p = glm::clamp(v + glm::ivec3(dx, dy, dz), glm::ivec3(0), glm::ivec3(63));
                    voxels.emplace_back(p);
                }
            }
        }
    }
    for (const glm::uvec3& v : voxels) {
        const Nearest expected = EvaluateOnCpu(records, VoxelCentre(v.x, v.y, v.z));
        const std::size_t i = (v.x + 64u * (v.y + 64u * v.z)) * 2u;
        const float tolerance = std::abs(expected.distance) / 1024.0f + 1e-4f;
        ASSERT_NEAR(volume[i], expected.distance, tolerance) << v.x << "," << v.y << "," << v.z;
        if (expected.second - expected.distance > 2e-3f) {
            ASSERT_EQ(volume[i + 1], static_cast<float>(expected.winner)) << v.x << "," << v.y << "," << v.z;
            ++winners[expected.winner];
        }
        ++checked;
    }
    EXPECT_GT(checked, 3000u);
    for (std::uint32_t w = 0; w < 6; ++w) {
        EXPECT_GT(winners[w], 0u) << "entity " << w << " never nearest";
    }
    // Distances are in object space: 0.43 m from the centre of the sphere
    // scaled by 3 reads -0.356 (the unscaled sphere), not -1.07.
    const std::size_t centre = (32u + 28u * 64u + 40u * 4096u) * 2u;  // voxel centre (0.25, -1.75, 4.25)
    EXPECT_LT(volume[centre], -0.35f);
    EXPECT_GT(volume[centre], -0.45f);
}

// 300 visible meshes: only the first 256 in world order are in the volume;
// the invisible one nearest the probe point is not.
TEST_F(AuroraSdfGpuTest, OnlyTheFirstTwoHundredFiftySixVisibleMeshesCount) {
    core::World world;
    AddEntity(world, {0.25f, 0.25f, 0.25f}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 2, false);
    for (std::uint32_t i = 0; i < 300; ++i) {
        // The first 256 far away in one corner, the rest at the origin.
        const glm::vec3 at = i < 256 ? glm::vec3(-12.0f, -12.0f, -12.0f) : glm::vec3(0.25f, 0.25f, 0.25f);
        AddEntity(world, at, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 2);
    }
    Compose(world);
    EXPECT_EQ(renderer->vk->aurora.entityCount, 256u);
    const std::vector<float> volume = ReadGlobal();
    const std::size_t origin = (32u + 64u * (32u + 64u * 32u)) * 2u;  // voxel centre (0.25, 0.25, 0.25)
    const float expected = std::sqrt(3.0f) * 12.25f - 0.5f;
    EXPECT_NEAR(volume[origin], expected, expected / 1024.0f);
    EXPECT_EQ(volume[origin + 1], 0.0f) << "equal distances keep the first record";
    const std::size_t corner = (8u + 64u * (8u + 64u * 8u)) * 2u;  // (-11.75, -11.75, -11.75)
    EXPECT_NEAR(volume[corner], std::sqrt(3.0f) * 0.25f - 0.5f, 1e-3f);
}

// An empty world leaves 100 and record 0 everywhere; with r.aurora.global off
// the volume keeps what the last compose wrote.
TEST_F(AuroraSdfGpuTest, EmptyWorldIsFarEverywhereAndTheToggleFreezesTheVolume) {
    core::World empty;
    Compose(empty);
    const std::vector<float> cleared = ReadGlobal();
    for (std::size_t i = 0; i < cleared.size(); i += 2) {
        ASSERT_EQ(cleared[i], 100.0f) << i / 2;
        ASSERT_EQ(cleared[i + 1], 0.0f) << i / 2;
    }
    core::World world;
    AddEntity(world, {0.0f, 0.0f, 0.0f}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 0);
    renderer->settings.auroraGlobal = false;
    Compose(world);
    EXPECT_EQ(ReadGlobal(), cleared);
    renderer->settings.auroraGlobal = true;
    Compose(world);
    EXPECT_NE(ReadGlobal(), cleared);
}

// Each frame in flight writes its own entity buffer: a frame recorded in the
// other slot leaves this slot's records as they were.
TEST_F(AuroraSdfGpuTest, EachFrameInFlightHasItsOwnEntityRecords) {
    core::World a;
    AddEntity(a, {1.0f, 2.0f, 3.0f}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 3);
    core::World b;
    AddEntity(b, {-4.0f, 0.0f, 0.0f}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 1);
    AddEntity(b, {4.0f, 0.0f, 0.0f}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 2);
    const AuroraSDFObjects& sdf = renderer->vk->aurora;
    ASSERT_NE(sdf.entityRecords[0], sdf.entityRecords[1]);
    ASSERT_NE(sdf.globalSets[0], sdf.globalSets[1]);
    Compose(a, 0);
    Compose(b, 1);
    EXPECT_EQ(sdf.entityRecords[0][0].meshID.x, 3u);
    EXPECT_FLOAT_EQ(sdf.entityRecords[0][0].invModel[3].z, -3.0f);
    EXPECT_EQ(sdf.entityRecords[1][1].meshID.x, 2u);
    // The frame recorded in slot 1 composed world b.
    const std::vector<float> volume = ReadGlobal();
    const std::size_t inSphere = (40u + 64u * (32u + 64u * 32u)) * 2u;  // (4.25, 0.25, 0.25)
    EXPECT_LT(volume[inSphere], 0.0f);
    EXPECT_EQ(volume[inSphere + 1], 1.0f);
}

}  // namespace
}  // namespace kavo::test
