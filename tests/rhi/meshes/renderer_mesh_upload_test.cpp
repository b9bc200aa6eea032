// Mesh slots and megabuffers: placement and overflow, CPU copies and bounds,
// the built-in meshes, acceleration structures and the scene pipelines.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/rhi/mesh_slot.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/scene/scene_pipelines.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/renderer_gpu_fixture.h"

namespace kavo::test {
namespace {

using rhi::MeshData;
using rhi::Renderer;

// Runs the placement arithmetic on plain numbers, without a renderer or a GPU. A range is placed
// while used plus count stays at or below the capacity in both buffers; if either the vertices or
// the indices do not fit, the whole mesh is refused.
TEST(MegabufferPlacement, AppendsWhileBothRangesFitUpToExactlyTheCapacity) {
    struct Case {
        std::uint32_t vertsUsed, indicesUsed, vertexCount, indexCount;
        bool placed;
    };
    // The edge rows follow from the capacities of 786432 vertices and 3145728 indices: 786408 + 24
    // = 786432 still fits and 786409 + 24 = 786433 does not; 3145692 + 36 = 3145728 fits and one
    // more does not.
    const Case cases[] = {
        {0, 0, 24, 36, true},
        {786408, 100, 24, 36, true},              // vertices fill exactly
        {786409, 100, 24, 36, false},             // one vertex too many
        {100, 3145692, 24, 36, true},             // indices fill exactly
        {100, 3145693, 24, 36, false},            // one index too many
        {0, 0, 0xFFFFFFF0u, 0xFFFFFFF0u, false},  // no wrap-around into "fits"
    };
    for (const Case& c : cases) {
        const rhi::MegabufferPlacement p =
            rhi::PlaceInMegabuffers(c.vertsUsed, c.indicesUsed, Renderer::kMegabufferVertexCapacity,
                                    Renderer::kMegabufferIndexCapacity, c.vertexCount, c.indexCount);
        EXPECT_EQ(p.placed, c.placed) << c.vertsUsed << " " << c.indicesUsed;
        // The bases are compared for placed rows alone, where they equal the old fill marks
        // because a new range is appended directly behind the used part.
        if (p.placed) {
            EXPECT_EQ(p.vertexBase, c.vertsUsed);
            EXPECT_EQ(p.firstIndex, c.indicesUsed);
        }
    }
}

// Checks the bounds lookup in three situations: built-in ids with fixed boxes, ids that fall back
// to a default box, and a runtime slot whose stored box is widened for skinning.
TEST(MeshBounds, BuiltinExtentsHoldTheGeneratedMeshesAndFixedRulesApply) {
    Renderer renderer;  // bounds need no device
    // The position in this array is the mesh id used in the loop below, so the order has to match
    // the built-in ids, and a new entry needs the loop's count of 9 changed too.
    const MeshData meshes[] = {
        MeshData::CreateBox(1.0f),
        MeshData::CreatePlane(1.0f, 1.0f),
        MeshData::CreateSphere(32, 16, 0.5f),
        MeshData::CreateCylinder(0.5f, 1.0f),
        MeshData::CreateGrassPatch(64, 5, 5, 0.7f, 0.9f, 0.02f, 10, 0.12f, 0.0f, 0.0f, 0.0f),
        MeshData::CreateGrassPatch(500, 5, 4, 6.0f, 1.4f, 0.03f, 70, 0.06f, 0.55f, 0.25f, 0.8f),
        MeshData::CreateRock(0.5f, 0.0f, 0.35f),
        MeshData::CreateTree(2.6f, 0.13f, 0, 0, false, 0.34f),
        MeshData::CreateTree(2.6f, 0.13f, 0, 0, true, 0.34f),
    };
    for (std::uint32_t id = 0; id < 9; ++id) {
        glm::vec3 min, max;
        renderer.GetMeshBounds(id, min, max);
        // The built-in boxes are centred on the origin, so a mesh that reaches further on one side
        // sets the extent for both.
        EXPECT_EQ(min, -max);
        for (const rhi::MeshVertex& v : meshes[id].vertices) {
            // The 1e-4 margin absorbs rounding in the generated positions. ASSERT stops at the
            // first vertex outside, which avoids one message for each stray vertex of a dense
            // mesh.
            ASSERT_TRUE(glm::all(glm::greaterThanEqual(v.position, min - 1e-4f)) &&
                        glm::all(glm::lessThanEqual(v.position, max + 1e-4f)))
                << "mesh " << id << " leaves its box at " << v.position.x << "," << v.position.y << "," << v.position.z;
        }
    }
    glm::vec3 min, max;
    renderer.GetMeshBounds(0, min, max);
    EXPECT_EQ(max, glm::vec3(0.5f));
    renderer.GetMeshBounds(1, min, max);
    // The plane itself is flat, but its built-in box keeps a half-height of 0.01, so it has some
    // thickness.
    EXPECT_EQ(max, glm::vec3(0.5f, 0.01f, 0.5f));
    renderer.GetMeshBounds(5, min, max);
    EXPECT_EQ(max, glm::vec3(4.5f, 2.5f, 4.5f));
    // Id 569 is one past the last slot, 568. It must yield the default box of 50 to each side
    // instead of reading beyond the slots.
    renderer.GetMeshBounds(569, min, max);
    EXPECT_EQ(min, glm::vec3(-50.0f));
    EXPECT_EQ(max, glm::vec3(50.0f));
    renderer.GetMeshBounds(40, min, max);  // empty slot
    EXPECT_EQ(max, glm::vec3(50.0f));
    // A skinned runtime slot widens by half its size plus 0.5 per side.
    renderer.meshes->Slots()[40].hasBounds = true;
    // The slot is filled by hand because an upload would need a device; the bounds, the hasBounds
    // flag and the skinned flag are what this lookup is tested on.
    renderer.meshes->Slots()[40].boundsMin = glm::vec3(0.0f);
    renderer.meshes->Slots()[40].boundsMax = glm::vec3(2.0f);
    renderer.meshes->Skinned()[40] = true;
    renderer.GetMeshBounds(40, min, max);
    // The box is 2 wide, so each side moves out by 2 / 2 + 0.5 = 1.5: the minimum goes from 0 to
    // -1.5 and the maximum from 2 to 3.5.
    EXPECT_EQ(min, glm::vec3(-1.5f));
    EXPECT_EQ(max, glm::vec3(3.5f));
}

class MeshUploadTest : public RendererGpuTest {
protected:
    // Mesh buffers and scene pipelines made by a test are released here, before the base fixture's
    // own teardown. The null check covers a test that ended up without a renderer.
    void TearDown() override {
        if (renderer != nullptr) {
            ReleaseMeshBuffers();
            renderer->scenePipelines->Destroy();
        }
        RendererGpuTest::TearDown();
    }

    // Copies part of a megabuffer back to the CPU. Offset and size are in bytes, so callers
    // multiply by 100 for a vertex and by 4 for an index. The const_cast lets the readback be
    // called through the const reference.
    std::vector<std::uint8_t> ReadMegabuffer(const rhi::vulkan::VulkanBuffer& buffer, std::size_t offset,
                                             std::size_t bytes) {
        std::vector<std::uint8_t> out(bytes);
        EXPECT_TRUE(const_cast<rhi::vulkan::VulkanBuffer&>(buffer).ReadbackData(out.data(), bytes, offset));
        return out;
    }
};

TEST_F(MeshUploadTest, PlacesRangesInOrderFillsExactlyAndOverflowsToTheLegacyPath) {
    LogCapture log;
    // The megabuffers have to exist before the first upload; without them, as the end of this test
    // shows, a mesh gets no range.
    ASSERT_TRUE(renderer->meshes->CreateMegabuffers(*renderer->device));
    EXPECT_TRUE(log.Has("Mesh megabuffers allocated (786432 vert slots, 3145728 index slots)"));

    const MeshData cube = MeshData::CreateBox(1.0f);
    const MeshData plane = MeshData::CreatePlane(1.0f, 1.0f);
    ASSERT_TRUE(renderer->UploadMesh(20, cube));
    ASSERT_TRUE(renderer->UploadMesh(21, plane));
    const rhi::MeshSlot& a = renderer->meshes->Slots()[20];
    const rhi::MeshSlot& b = renderer->meshes->Slots()[21];
    EXPECT_EQ(a.megabufferVertexBase, 0);
    EXPECT_EQ(a.megabufferFirstIndex, 0u);
    // The plane starts where the cube ended, after 24 vertices and 36 indices. Its 4 vertices and
    // 6 indices then bring the totals to 28 and 42.
    EXPECT_EQ(b.megabufferVertexBase, 24);
    EXPECT_EQ(b.megabufferFirstIndex, 36u);
    EXPECT_TRUE(b.inMegabuffer);
    EXPECT_EQ(renderer->meshes->MegabufferVerticesUsed(), 28u);
    EXPECT_EQ(renderer->meshes->MegabufferIndicesUsed(), 42u);
    // The plane's bytes sit at its range in both megabuffers.
    const auto vertexBytes = ReadMegabuffer(*renderer->meshes->VertexMegabuffer(), 24 * 100, 4 * 100);
    EXPECT_EQ(std::memcmp(vertexBytes.data(), plane.vertices.data(), vertexBytes.size()), 0);
    const auto indexBytes = ReadMegabuffer(*renderer->meshes->IndexMegabuffer(), 36 * 4, 6 * 4);
    // The indices match the source mesh byte for byte, so they stay relative to the mesh's own
    // first vertex and are not shifted by the vertex base of 24.
    EXPECT_EQ(std::memcmp(indexBytes.data(), plane.indices.data(), indexBytes.size()), 0);

    // CPU copies and bounds.
    EXPECT_EQ(a.vertexCount, 24u);
    EXPECT_EQ(a.indexCount, 36u);
    EXPECT_EQ(a.positions.size(), 24u);
    EXPECT_EQ(a.texCoords[3], cube.vertices[3].texCoord);
    EXPECT_EQ(a.indices, cube.indices);
    EXPECT_TRUE(a.hasBounds);
    EXPECT_EQ(a.boundsMin, glm::vec3(-0.5f));
    EXPECT_EQ(a.boundsMax, glm::vec3(0.5f));
    glm::vec3 min, max;
    // An uploaded mesh reports its exact box, so this plane has zero height, unlike the built-in
    // plane with id 1.
    renderer->GetMeshBounds(21, min, max);
    EXPECT_EQ(min, glm::vec3(-0.5f, 0.0f, -0.5f));
    EXPECT_EQ(max, glm::vec3(0.5f, 0.0f, 0.5f));

    // Exactly to the vertex capacity still fits; one more vertex overflows.
    renderer->meshes->MegabufferVerticesUsed() = Renderer::kMegabufferVertexCapacity - 24;
    ASSERT_TRUE(renderer->UploadMesh(22, cube));
    EXPECT_EQ(renderer->meshes->Slots()[22].megabufferVertexBase, 786408);
    // Just the vertex mark was moved by hand, so the index range carries on from 42.
    EXPECT_EQ(renderer->meshes->Slots()[22].megabufferFirstIndex, 42u);
    EXPECT_EQ(renderer->meshes->MegabufferVerticesUsed(), Renderer::kMegabufferVertexCapacity);
    // The vertex buffer is now full while plenty of index space remains. The plane's 4 vertices
    // alone are enough to send the whole mesh down the legacy path.
    ASSERT_TRUE(renderer->UploadMesh(23, plane));
    const rhi::MeshSlot& over = renderer->meshes->Slots()[23];
    EXPECT_TRUE(log.Has("Megabuffer overflow on mesh 23 — using legacy path"));
    EXPECT_FALSE(over.inMegabuffer);
    // A vertex base of -1 marks a slot without a range, since 0 is a valid base.
    EXPECT_EQ(over.megabufferVertexBase, -1);
    EXPECT_EQ(over.megabufferFirstIndex, 0u);
    EXPECT_NE(over.vertexBuffer, nullptr);  // drawn through its own buffers
    // A refused placement must leave the fill mark where it was.
    EXPECT_EQ(renderer->meshes->MegabufferVerticesUsed(), Renderer::kMegabufferVertexCapacity);

    // Without megabuffers every slot takes the legacy path, silently.
    renderer->meshes->DestroyMegabuffers();
    // Clearing drops the overflow message of mesh 23, which would otherwise make the last check
    // fail.
    log.Clear();
    ASSERT_TRUE(renderer->UploadMesh(24, cube));
    EXPECT_EQ(renderer->meshes->Slots()[24].megabufferVertexBase, -1);
    EXPECT_FALSE(log.Contains("Megabuffer overflow"));
}

TEST_F(MeshUploadTest, SkinnedReuploadRefreshesInPlaceOrTakesAFreshRange) {
    ASSERT_TRUE(renderer->meshes->CreateMegabuffers(*renderer->device));
    const MeshData cube = MeshData::CreateBox(1.0f);
    // This plane occupies the first 4 vertices and 6 indices, so the skinned mesh gets a non-zero
    // base and a refresh written to the wrong offset would show.
    ASSERT_TRUE(renderer->UploadMesh(9, MeshData::CreatePlane(1.0f, 1.0f)));
    // The flag is set before the upload, because the upload already skips the acceleration
    // structure and meshlets for a skinned slot.
    renderer->meshes->Skinned()[30] = true;
    ASSERT_TRUE(renderer->UploadMesh(30, cube));
    rhi::MeshSlot& slot = renderer->meshes->Slots()[30];
    const rhi::vulkan::VulkanBuffer* ownVertices = slot.vertexBuffer.get();
    EXPECT_EQ(slot.megabufferVertexBase, 4);
    EXPECT_EQ(renderer->rtScene->BLAS(30).handle, VK_NULL_HANDLE);  // skinned: no structure, no meshlets
    EXPECT_TRUE(renderer->vk->meshletData[30].meshlets.empty());

    MeshData moved = cube;
    // One position changes while both counts stay the same, which is the case that can be
    // refreshed in place: same buffer object, same base, and a total still at 4 + 24 = 28.
    moved.vertices[0].position.x = 7.0f;
    ASSERT_TRUE(renderer->UploadMesh(30, moved));
    EXPECT_EQ(slot.vertexBuffer.get(), ownVertices);
    EXPECT_EQ(slot.megabufferVertexBase, 4);
    EXPECT_EQ(renderer->meshes->MegabufferVerticesUsed(), 28u);
    // Reads the first float of vertex 4, the mesh's first vertex in the megabuffer, to prove that
    // the shared copy was refreshed as well.
    const auto bytes = ReadMegabuffer(*renderer->meshes->VertexMegabuffer(), 4 * 100, 4);
    float x = 0.0f;
    std::memcpy(&x, bytes.data(), 4);
    EXPECT_EQ(x, 7.0f);

    // With 4 vertices instead of 24 the old range is not reused. The new one starts at the fill
    // marks, 4 + 24 = 28 vertices and 6 + 36 = 42 indices.
    ASSERT_TRUE(renderer->UploadMesh(30, MeshData::CreatePlane(2.0f, 2.0f)));
    EXPECT_NE(slot.vertexBuffer.get(), ownVertices);
    EXPECT_EQ(slot.megabufferVertexBase, 28);
    EXPECT_EQ(slot.megabufferFirstIndex, 42u);
}

TEST_F(MeshUploadTest, RefusesBadIdsAndIndicesAndLeavesEmptyMeshesEmpty) {
    LogCapture log;
    MeshData bad = MeshData::CreatePlane(1.0f, 1.0f);
    // A plane has vertices 0 to 3, so 4 is the smallest invalid value. It is also written at
    // position 4, hence both numbers in the message.
    bad.indices[4] = 4;
    EXPECT_FALSE(renderer->UploadMesh(31, bad));
    EXPECT_TRUE(log.Has("Mesh 31 refused: index 4 is 4, past its 4 vertices"));
    EXPECT_EQ(renderer->meshes->Slots()[31].vertexBuffer, nullptr);
    EXPECT_FALSE(renderer->UploadMesh(569, MeshData::CreatePlane(1.0f, 1.0f)));
    EXPECT_TRUE(log.Has("UploadMesh: mesh id 569 is past the last slot (568)"));

    // An empty mesh counts as a successful upload but creates no buffer and no bounds, so the
    // lookup below falls back to the default box.
    EXPECT_TRUE(renderer->UploadMesh(32, MeshData{}));
    EXPECT_FALSE(renderer->meshes->Slots()[32].hasBounds);
    EXPECT_EQ(renderer->meshes->Slots()[32].vertexBuffer, nullptr);
    glm::vec3 min, max;
    renderer->GetMeshBounds(32, min, max);
    EXPECT_EQ(max, glm::vec3(50.0f));
}

TEST_F(MeshUploadTest, BuiltinMeshesUploadWithTheirCountsMeshletsAndAccelerationStructures) {
    LogCapture log;
    // UploadBuiltins generates the meshes and hands each to this callback, so they pass through
    // the same UploadMesh as runtime meshes.
    ASSERT_TRUE(renderer->meshes->UploadBuiltins(
        [this](std::uint32_t meshId, const MeshData& mesh) { return renderer->UploadMesh(meshId, mesh); }));
    EXPECT_TRUE(log.Has("Cube mesh: 24 verts, 36 indices"));
    EXPECT_TRUE(log.Has("Meshlet build: 12 tris → 6 meshlets (avg 2.0 tris/meshlet)"));
    // A grid sphere has one extra row and column of vertices: 33 * 17 = 561 for 32 by 16 segments,
    // with 6 indices per cell. A zero marks a mesh whose exact counts are not pinned; it just has
    // to be non-empty.
    const std::uint32_t vertices[9] = {24, 4, 33 * 17, 134, 0, 0, 49 * 25, 0, 0};
    const std::uint32_t indices[9] = {36, 6, 32 * 16 * 6, 384, 0, 0, 48 * 24 * 6, 0, 0};
    for (std::uint32_t id = 0; id < 9; ++id) {
        const rhi::MeshSlot& slot = renderer->meshes->Slots()[id];
        EXPECT_NE(slot.vertexBuffer, nullptr) << id;
        EXPECT_GT(slot.indexCount, 0u) << id;
        if (vertices[id] != 0) {
            EXPECT_EQ(slot.vertexCount, vertices[id]) << id;
            EXPECT_EQ(slot.indexCount, indices[id]) << id;
        }
        EXPECT_FALSE(slot.inMegabuffer);  // no megabuffers made here
    }
    const rhi::vulkan::DeviceCaps& caps = renderer->device->GetCaps();
    // The structures depend on device support, so this part comes last and the upload checks above
    // run on every device that gets here. The cube's 36 indices give the 12 primitives in the log
    // line.
    if (caps.rayTracing && caps.accelStruct) {
        EXPECT_TRUE(log.Contains("BLAS built for mesh 0 (12 prims, "));
        EXPECT_TRUE(log.Contains("BLAS built for mesh 8 ("));
        EXPECT_NE(renderer->rtScene->BLAS(0).handle, VK_NULL_HANDLE);
        EXPECT_NE(renderer->rtScene->BLAS(0).deviceAddress, 0u);
    } else {
        KAVO_SKIP_UNLESS_CI("device without ray tracing");
    }
}

TEST_F(MeshUploadTest, ScenePipelinesBuildForEveryShaderSet) {
    LogCapture log;
    // The setting is read when the pipelines are created, so each change needs another
    // CreateScenePipeline call to take effect.
    renderer->settings.sceneLite = false;
    ASSERT_TRUE(renderer->CreateScenePipeline());
    EXPECT_TRUE(renderer->scenePipelines->Bindless());
    EXPECT_TRUE(log.Has("Scene shader: full (bindless)"));
    EXPECT_TRUE(log.Has("Wireframe debug pipeline created"));
    EXPECT_NE(renderer->scenePipelines->Scene(), nullptr);
    EXPECT_NE(renderer->scenePipelines->Wireframe(), nullptr);

    renderer->settings.sceneLite = true;
    ASSERT_TRUE(renderer->CreateScenePipeline());
    EXPECT_TRUE(log.Has("Scene shader: lite (bindless)"));

    // Without the bindless registry: the classic pair, and a warning for lite.
    log.Clear();
    // Taking the registry out imitates a device without bindless texturing. The local pointer
    // keeps it alive until it is handed back after the build.
    std::unique_ptr<rhi::BindlessTextureRegistry> registry = renderer->textureTable->TakeBindless();
    ASSERT_TRUE(renderer->CreateScenePipeline());
    renderer->textureTable->SetBindless(std::move(registry));
    renderer->settings.sceneLite = false;
    EXPECT_FALSE(renderer->scenePipelines->Bindless());
    // sceneLite was still true during that build, so the request falls back to the full shader
    // with a warning and creation still succeeds.
    EXPECT_TRUE(log.Has("Lite scene shader requested but bindless texturing is unavailable; using the full shader"));
    EXPECT_FALSE(log.Contains("Scene shader:"));
    EXPECT_NE(renderer->scenePipelines->Scene(), nullptr);
    EXPECT_NE(renderer->scenePipelines->Wireframe(), nullptr);
}

}  // namespace
}  // namespace kavo::test
