// The mesh volumes and the global distance volume on lavapipe, read back and
// checked against the same rules evaluated on the CPU.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/sdf/analytic_sdf.h"
#include "engine/rhi/private/sdf/global_sdf_gather.h"
#include "engine/rhi/mesh_data.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/sdf/distance_fields.h"
#include "engine/rhi/private/sdf/mesh_distance_volume.h"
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

constexpr std::uint32_t kN = kGlobalSdfResolution;

// The volume's rule on the CPU: object-space distance of each record's
// primitive (every type above 2 a cylinder: no mesh is baked in these
// worlds) times the record's smallest scale, first minimum wins.
Nearest EvaluateOnCpu(const std::vector<AuroraEntity>& records, const glm::vec3& world) {
    Nearest n;
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        const glm::vec3 local = glm::vec3(records[i].invModel * glm::vec4(world, 1.0f));
        const std::uint32_t type = std::min(records[i].meshID.x, kSdfCylinder);
        const glm::mat3 a = glm::transpose(glm::mat3(records[i].invModel));
        const float rowLength = std::max({glm::length(a[0]), glm::length(a[1]), glm::length(a[2])});
        const float d = AnalyticSDF(type, local) / rowLength;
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
    return glm::vec3(-16.0f) + (glm::vec3(x, y, z) + 0.5f) * kGlobalSdfVoxel;
}

// Offset of the (distance, record) pair of the voxel whose centre is nearest
// to a world point.
std::size_t VoxelAt(const glm::vec3& world) {
    const glm::uvec3 v = glm::clamp(glm::ivec3(glm::floor((world + 16.0f) / kGlobalSdfVoxel)), glm::ivec3(0),
                                    glm::ivec3(static_cast<int>(kN) - 1));
    return (v.x + kN * (v.y + std::size_t{kN} * v.z)) * 2u;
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
        if (!renderer->distanceFields->HasComposePipeline()) {
            ASSERT_TRUE(renderer->CreateAuroraGlobalSDF());
        }
        renderer->settings.auroraGlobal = true;
        // The volume is composed only while a pass reads it: the screen probes.
        renderer->settings.auroraProbes = true;
        renderer->settings.auroraSdfViz = 0;
        // Worlds here are their entities alone; the ground has a test of its own.
        renderer->settings.groundPlane = false;
    }
    // (distance, record) of every voxel, x fastest.
    std::vector<float> ReadGlobal() {
        return HalfsToFloats(ReadImage(renderer->distanceFields->GlobalVolume().image, {kN, kN, kN}, 1, 4));
    }
    void Compose(core::World& world, std::uint32_t slot = 0) {
        RunFrame(slot, [&] { renderer->DispatchAuroraGlobalSDF(world); });
    }
};

// Every slot's descriptor shows a volume holding that slot's samples: the
// four primitives their own, every later slot the one empty volume they
// share (their samples are all +0), so five volumes are made, not 569.
TEST_F(AuroraSdfGpuTest, MeshVolumesHoldTheBakedSamples) {
    EXPECT_TRUE(AuroraGpuEnvironment::s_meshSdfsMade);
    const DistanceFields& sdf = *renderer->distanceFields;
    EXPECT_EQ(sdf.MeshVolumeBytes(), 5u * 65536u);
    ExpectDeviceValidationClean(*renderer->device);  // the bake, before any test ran
    const auto& views = renderer->vk->environmentImages.meshSdfViews;
    for (std::uint32_t slot = 0; slot < DistanceFields::kMeshSlots; ++slot) {
        ASSERT_NE(views[slot], VK_NULL_HANDLE) << "slot " << slot;
        ASSERT_EQ(views[slot], sdf.MeshVolume(slot).view) << "slot " << slot;
    }
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(std::count(views.begin(), views.end(), views[slot]), 1) << "slot " << slot << " has its own";
    }
    EXPECT_EQ(std::count(views.begin(), views.end(), views[4]), 565) << "slots 4..568 share one volume";
    std::vector<std::uint16_t> expected(kMeshSdfSampleCount);
    for (std::uint32_t slot : {0u, 1u, 2u, 3u, 4u, 5u, 300u, 568u}) {
        BakeMeshSDFSamples(slot, std::span<std::uint16_t, kMeshSdfSampleCount>(expected.data(), expected.size()));
        const std::vector<std::uint8_t> read = ReadImage(sdf.MeshVolume(slot).image, {32, 32, 32}, 1, 2);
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
    EXPECT_EQ(renderer->distanceFields->EntityCount(), 6u);
    const std::vector<float> volume = ReadGlobal();
    ASSERT_EQ(volume.size(), std::size_t{kN} * kN * kN * 2u);
    std::uint32_t checked = 0;
    std::uint32_t winners[6] = {};
    // A lattice through the whole volume plus the voxels around each entity.
    std::vector<glm::uvec3> voxels;
    for (std::uint32_t z = 1; z < kN; z += 14) {
        for (std::uint32_t y = 2; y < kN; y += 10) {
            for (std::uint32_t x = 0; x < kN; x += 6) {
                voxels.emplace_back(x, y, z);
            }
        }
    }
    for (const AuroraEntity& r : records) {
        const glm::vec3 centre = glm::vec3(glm::inverse(r.invModel)[3]);
        const glm::ivec3 v = glm::ivec3(glm::floor((centre + 16.0f) / kGlobalSdfVoxel));
        for (int dz = -6; dz <= 6; dz += 2) {
            for (int dy = -6; dy <= 6; dy += 2) {
                for (int dx = -6; dx <= 6; dx += 2) {
                    const glm::ivec3 p = glm::clamp(v + glm::ivec3(dx, dy, dz), glm::ivec3(0),
                                                    glm::ivec3(static_cast<int>(kN) - 1));
                    voxels.emplace_back(p);
                }
            }
        }
    }
    for (const glm::uvec3& v : voxels) {
        const Nearest expected = EvaluateOnCpu(records, VoxelCentre(v.x, v.y, v.z));
        const std::size_t i = (v.x + kN * (v.y + std::size_t{kN} * v.z)) * 2u;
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
    // Distances are in metres of the world: 0.65 m from the centre of the
    // sphere scaled by 3 (radius 1.5 m) reads -0.85, not the unscaled
    // sphere's -0.28.
    const std::size_t centre = VoxelAt({0.375f, -1.625f, 4.375f});
    EXPECT_NEAR(volume[centre], std::sqrt(3.0f) * 0.375f - 1.5f, 2e-3f);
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
    EXPECT_EQ(renderer->distanceFields->EntityCount(), 256u);
    const std::vector<float> volume = ReadGlobal();
    const std::size_t origin = VoxelAt({0.375f, 0.375f, 0.375f});
    const float expected = std::sqrt(3.0f) * 12.375f - 0.5f;
    EXPECT_NEAR(volume[origin], expected, expected / 1024.0f);
    EXPECT_EQ(volume[origin + 1], 0.0f) << "equal distances keep the first record";
    const std::size_t corner = VoxelAt({-11.875f, -11.875f, -11.875f});
    EXPECT_NEAR(volume[corner], std::sqrt(3.0f) * 0.125f - 0.5f, 1e-3f);
}

// An empty world leaves 100 and record 0 everywhere; with r.aurora.global off,
// or with no pass that reads it, the volume keeps what the last compose wrote,
// and either reader (the screen probes, a distance-field view) composes it on
// its first frame.
TEST_F(AuroraSdfGpuTest, EmptyWorldIsFarEverywhereAndTheToggleFreezesTheVolume) {
    core::World empty;
    Compose(empty);
    const std::vector<float> cleared = ReadGlobal();
    for (std::size_t i = 0; i < cleared.size(); i += 2) {
        ASSERT_EQ(cleared[i], 100.0f) << i / 2;
        ASSERT_EQ(cleared[i + 1], 0.0f) << i / 2;
    }
    {
        // A volume just made (cleared, not composed) holds those bits already.
        DistanceFields made;
        ASSERT_TRUE(made.CreateGlobalVolume(MakeFramePassSetup(*renderer)));
        const std::vector<std::uint8_t> startUp = ReadImage(made.GlobalVolume().image, {kN, kN, kN}, 1, 4);
        made.Destroy(renderer->device->GetDevice());
        EXPECT_EQ(startUp, ReadImage(renderer->distanceFields->GlobalVolume().image, {kN, kN, kN}, 1, 4));
    }
    core::World world;
    AddEntity(world, {0.0f, 0.0f, 0.0f}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 0);
    renderer->settings.auroraGlobal = false;
    Compose(world);
    EXPECT_EQ(ReadGlobal(), cleared);
    renderer->settings.auroraGlobal = true;
    Compose(world);
    EXPECT_NE(ReadGlobal(), cleared);

    Compose(empty);
    ASSERT_EQ(ReadGlobal(), cleared);
    renderer->settings.auroraProbes = false;
    Compose(world);
    EXPECT_EQ(ReadGlobal(), cleared) << "nothing reads the volume";
    renderer->settings.auroraSdfViz = 2;
    Compose(world);
    EXPECT_NE(ReadGlobal(), cleared) << "a distance-field view reads it";
    renderer->settings.auroraSdfViz = 0;
    Compose(empty);
    EXPECT_NE(ReadGlobal(), cleared) << "nothing reads the volume";
    renderer->settings.auroraProbes = true;
    Compose(empty);
    EXPECT_EQ(ReadGlobal(), cleared) << "the screen probes read it";
}

// Each frame in flight writes its own entity buffer: a frame recorded in the
// other slot leaves this slot's records as they were.
TEST_F(AuroraSdfGpuTest, EachFrameInFlightHasItsOwnEntityRecords) {
    core::World a;
    AddEntity(a, {1.0f, 2.0f, 3.0f}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 3);
    core::World b;
    AddEntity(b, {-4.0f, 0.0f, 0.0f}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 1);
    AddEntity(b, {4.0f, 0.0f, 0.0f}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 2);
    const DistanceFields& sdf = *renderer->distanceFields;
    ASSERT_NE(sdf.EntityRecords(0), sdf.EntityRecords(1));
    ASSERT_NE(sdf.ComposeSet(0), sdf.ComposeSet(1));
    Compose(a, 0);
    Compose(b, 1);
    EXPECT_EQ(sdf.EntityRecords(0)[0].meshID.x, 3u);
    EXPECT_FLOAT_EQ(sdf.EntityRecords(0)[0].invModel[3].z, -3.0f);
    EXPECT_EQ(sdf.EntityRecords(1)[1].meshID.x, 2u);
    // The frame recorded in slot 1 composed world b.
    const std::vector<float> volume = ReadGlobal();
    const std::size_t inSphere = VoxelAt({4.125f, 0.125f, 0.125f});
    EXPECT_LT(volume[inSphere], 0.0f);
    EXPECT_EQ(volume[inSphere + 1], 1.0f);
}

// The Showcase tree (trunk in slot 7, leaves in slot 8, both scaled by 1.5):
// with their triangles baked, the field holds the canopy high above the
// ground and a trunk as thin as the drawn one, where the stand-in cylinders
// were a squat blob round the tree's foot. A record-for-record repeat of the
// world is not composed again, and a new bake is.
TEST_F(AuroraSdfGpuTest, BakedMeshesGiveTheTreeItsCanopyAndThinTrunk) {
    const MeshData trunk = MeshData::CreateTree(2.6f, 0.13f, 0, 0, false, 0.34f);
    const MeshData leaves = MeshData::CreateTree(2.6f, 0.13f, 0, 0, true, 0.34f);
    const std::uint32_t layersBefore = renderer->distanceFields->AtlasLayersUsed();
    ASSERT_TRUE(renderer->distanceFields->AssignMeshVolume(7, trunk));
    ASSERT_TRUE(renderer->distanceFields->AssignMeshVolume(8, leaves));
    EXPECT_FALSE(renderer->distanceFields->AssignMeshVolume(2, leaves)) << "the primitives keep their analytic shapes";

    core::World world;
    const glm::vec3 at(-6.0f, 0.0f, 10.0f);
    AddEntity(world, at, glm::quat(1, 0, 0, 0), glm::vec3(1.5f), 7);
    AddEntity(world, at, glm::quat(1, 0, 0, 0), glm::vec3(1.5f), 8);
    Compose(world);
    const std::vector<float> volume = ReadGlobal();

    // The deepest point of the baked canopy, in the world.
    const std::optional<MeshDistanceVolume> baked = BakeMeshDistanceVolume(leaves);
    ASSERT_TRUE(baked.has_value());
    const auto deepest = std::min_element(baked->distances.begin(), baked->distances.end());
    const auto i = static_cast<std::uint32_t>(deepest - baked->distances.begin());
    const glm::vec3 leaf = at + 1.5f * MeshVolumeVoxelCentre(*baked, i % 32, (i / 32) % 32, i / 1024);
    ASSERT_GT(leaf.y, 3.0f);
    EXPECT_LT(volume[VoxelAt(leaf)], 0.0f) << "canopy at height " << leaf.y;
    EXPECT_EQ(volume[VoxelAt(leaf) + 1], 1.0f) << "the leaves' record";

    // The trunk's foot: its axis 0.18 m from the nearest voxel centres is
    // within the marches' hit distance; 0.75 m aside is open air.
    for (const float y : {0.375f, 0.875f}) {
        const float onAxis = volume[VoxelAt(at + glm::vec3(-0.125f, y, 0.125f))];
        EXPECT_LT(onAxis, 0.05f) << "trunk at " << y;
        EXPECT_GT(onAxis, -0.3f) << "trunk at " << y;
        EXPECT_GT(volume[VoxelAt(at + glm::vec3(-0.875f, y, 0.125f))], 0.5f) << "beside the trunk at " << y;
    }

    const std::uint64_t generation = renderer->distanceFields->AtlasGeneration();
    Compose(world);
    EXPECT_EQ(renderer->distanceFields->AtlasGeneration(), generation);
    EXPECT_EQ(ReadGlobal(), volume) << "the same records compose the same volume";
    ASSERT_TRUE(renderer->distanceFields->AssignMeshVolume(8, trunk));  // the leaves' slot now holds a trunk
    EXPECT_EQ(renderer->distanceFields->AtlasLayersUsed(), layersBefore + 2u) << "a slot baked again keeps its layer";
    Compose(world);
    EXPECT_GT(ReadGlobal()[VoxelAt(leaf)], 0.05f) << "the new bake (no leaf there) was composed";
    ASSERT_TRUE(renderer->distanceFields->AssignMeshVolume(8, leaves));
}

// An uploaded mesh gets its atlas layer at once, in upload order, and its
// volume is baked when a compose first gathers an entity of its slot: a
// world without the slot leaves it unbaked, and the bake then fills the
// slot's own layer with the mesh's volume, half for half, and publishes its
// record, as the bake at upload did.
TEST_F(AuroraSdfGpuTest, AMeshVolumeIsBakedWhenAComposeFirstNeedsIt) {
    const DistanceFields& sdf = *renderer->distanceFields;
    const MeshData rock = MeshData::CreateRock(0.5f, 0.0f, 0.35f);
    const MeshData trunk = MeshData::CreateTree(2.6f, 0.13f, 0, 0, false, 0.34f);
    const std::uint32_t layersBefore = sdf.AtlasLayersUsed();
    ASSERT_TRUE(renderer->distanceFields->AssignMeshVolume(30, rock));
    ASSERT_TRUE(renderer->distanceFields->AssignMeshVolume(31, trunk));
    EXPECT_EQ(sdf.AtlasLayersUsed(), layersBefore + 2u);
    EXPECT_EQ(sdf.SlotLayer(30), layersBefore + 1u);
    EXPECT_EQ(sdf.SlotLayer(31), layersBefore + 2u);
    EXPECT_EQ(sdf.VolumeRecord(30).halfExtents.w, 0.0f) << "nothing is baked at upload";
    EXPECT_EQ(sdf.VolumeRecord(31).halfExtents.w, 0.0f) << "nothing is baked at upload";
    const std::uint64_t generation = sdf.AtlasGeneration();

    core::World cubes;
    AddEntity(cubes, {0.0f, 0.0f, 0.0f}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 0);
    Compose(cubes);
    EXPECT_EQ(sdf.AtlasGeneration(), generation) << "no entity of either slot: nothing baked";
    EXPECT_TRUE(sdf.VolumePending(30));
    EXPECT_TRUE(sdf.VolumePending(31));

    core::World world;
    AddEntity(world, {2.0f, 0.0f, 0.0f}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 31);
    AddEntity(world, {-2.0f, 0.0f, 0.0f}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 31);
    Compose(world);
    EXPECT_NE(sdf.AtlasGeneration(), generation);
    EXPECT_FALSE(sdf.VolumePending(31));
    EXPECT_TRUE(sdf.VolumePending(30)) << "the rock is still in no world";
    EXPECT_EQ(sdf.VolumeRecord(30).halfExtents.w, 0.0f);
    const std::optional<MeshDistanceVolume> expected = BakeMeshDistanceVolume(trunk);
    ASSERT_TRUE(expected.has_value());
    const MeshVolumeRecord& record = sdf.VolumeRecord(31);
    EXPECT_EQ(record.halfExtents.w, static_cast<float>(layersBefore + 2u));
    EXPECT_EQ(glm::vec3(record.centre), expected->centre);
    EXPECT_EQ(glm::vec3(record.halfExtents), expected->halfExtents);
    const std::vector<std::uint8_t> atlas =
        ReadImage(sdf.MeshAtlas().image, {32, 32, 32 * DistanceFields::kAtlasLayers}, 1, 2);
    std::vector<std::uint16_t> halfs(kMeshSdfSampleCount);
    for (std::size_t i = 0; i < halfs.size(); ++i) {
        halfs[i] = glm::packHalf1x16(expected->distances[i]);
    }
    const std::uint8_t* layer = atlas.data() + std::size_t{layersBefore + 1u} * kMeshSdfBytes;
    EXPECT_EQ(std::memcmp(layer, halfs.data(), kMeshSdfBytes), 0) << "the slot's layer holds its volume";
    const std::vector<float> volume = ReadGlobal();
    EXPECT_LT(volume[VoxelAt({2.0f, 0.5f, 0.0f})], 0.1f) << "the trunk is in the field";
}

// With r.ground.plane on, the default ground is in the field as the last
// record, a slab whose top is the drawn plane: distances are the height over
// it, and the trilinear read half-way between the voxel centres either side
// of it is 0, a hit, where a 2 cm plate would read 0.115 and be missed.
TEST_F(AuroraSdfGpuTest, TheDefaultGroundIsInTheField) {
    renderer->settings.groundPlane = true;
    core::World world;
    AddEntity(world, {0.0f, 8.0f, 0.0f}, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), 2);
    Compose(world);
    EXPECT_EQ(renderer->distanceFields->EntityCount(), 2u);
    const std::vector<float> volume = ReadGlobal();
    for (const glm::vec3& p :
         {glm::vec3(0.125f, 0.125f, 0.125f), glm::vec3(-12.125f, 3.125f, 9.875f), glm::vec3(5.125f, -0.125f, 2.375f)}) {
        EXPECT_NEAR(volume[VoxelAt(p)], p.y, 2e-3f) << p.x << "," << p.y << "," << p.z;
        EXPECT_EQ(volume[VoxelAt(p) + 1], 1.0f);
    }
    renderer->settings.groundPlane = false;
    Compose(world);
    EXPECT_GT(ReadGlobal()[VoxelAt({0.125f, 0.125f, 0.125f})], 7.0f);
}

}  // namespace
}  // namespace kavo::test
