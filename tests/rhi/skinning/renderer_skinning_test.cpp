// Runtime mesh slots and GPU skinning on the shared headless renderer: slot
// allocation and its limits, skinned-mesh registration, and what the skinning
// shader writes into the vertex megabuffer.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/rhi/private/skinning/gpu_skinning.h"
#include "engine/rhi/private/skinning/skinning_one_shot.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/renderer_gpu_fixture.h"

namespace kavo::test {
namespace {

using rhi::MeshData;
using rhi::MeshVertex;
using rhi::Renderer;

// Three vertices with indices 0 to 2, the smallest upload the tests use. Index 3 is therefore the
// first one out of range. Fields other than the positions keep the MeshVertex defaults.
MeshData Triangle() {
    MeshData mesh;
    mesh.vertices.resize(3);
    mesh.vertices[1].position = {1.0f, 0.0f, 0.0f};
    mesh.vertices[2].position = {0.0f, 1.0f, 0.0f};
    mesh.indices = {0, 1, 2};
    return mesh;
}

class RuntimeMeshTest : public RendererGpuTest {
protected:
    // Slot uploads and ReadMegabufferVertex both go through the megabuffers, so they are created
    // here. The fatal assert keeps a test body from running without them.
    void SetUp() override {
        RendererGpuTest::SetUp();
        ASSERT_TRUE(renderer->meshes->CreateMegabuffers(*renderer->device));
    }
    // The renderer may be null when the base set-up did not provide one. Otherwise the device is
    // idled first, since Vulkan objects must not be destroyed while submitted work still uses
    // them, and the base TearDown comes last because the calls before it need the renderer.
    void TearDown() override {
        if (renderer != nullptr) {
            renderer->device->WaitIdle();
            renderer->skinning->Destroy(renderer->device->GetDevice());
            ReleaseMeshBuffers();
        }
        RendererGpuTest::TearDown();
    }

    // Reads one vertex back from the GPU copy of a slot. The slot's base counts vertices, not
    // bytes, so base and index are added before scaling: base 3 and vertex 2 give byte 5 *
    // sizeof(MeshVertex). The cast makes the sum and product size_t.
    MeshVertex ReadMegabufferVertex(std::uint32_t slot, std::uint32_t vertex) {
        MeshVertex out;
        const std::size_t offset =
            (static_cast<std::size_t>(renderer->meshes->Slots()[slot].megabufferVertexBase) + vertex) *
            sizeof(MeshVertex);
        EXPECT_TRUE(renderer->meshes->VertexMegabuffer()->ReadbackData(&out, sizeof(out), offset));
        return out;
    }
};

// The counter holds the next slot to hand out and moves on only after a successful upload. Slots 9
// to 568 make up the 560 named in the exhaustion message.
TEST_F(RuntimeMeshTest, SlotsRunFromNineToTheLastAndAFailedUploadRetriesItsSlot) {
    LogCapture log;
    EXPECT_EQ(renderer->AllocateRuntimeMesh(Triangle(), false), 9u);
    EXPECT_EQ(renderer->meshes->Slots()[9].vertexCount, 3u);

    // An index past the vertices makes the upload fail: the counter stays.
    MeshData bad = Triangle();
    bad.indices = {0, 1, 3};
    EXPECT_EQ(renderer->AllocateRuntimeMesh(bad, true), Renderer::kNoMeshSlot);
    EXPECT_TRUE(log.Has("AllocateRuntimeMesh: UploadMesh(10) failed"));
    EXPECT_TRUE(renderer->meshes->Skinned()[10]);  // keeps the failed request's flag until retried
    // The retry asks for an unskinned mesh, so slot 10 must both be handed out and lose the flag
    // left by the failed request.
    EXPECT_EQ(renderer->AllocateRuntimeMesh(Triangle(), false), 10u);
    EXPECT_FALSE(renderer->meshes->Skinned()[10]);

    // RuntimeMeshCounter() returns a reference, so the test can jump from 11 to the last slot
    // without uploading the 557 meshes in between.
    renderer->meshes->RuntimeMeshCounter() = 568;
    EXPECT_EQ(renderer->AllocateRuntimeMesh(Triangle(), false), 568u);
    log.Clear();
    EXPECT_EQ(renderer->AllocateRuntimeMesh(Triangle(), false), Renderer::kNoMeshSlot);
    EXPECT_TRUE(log.Has("AllocateRuntimeMesh: runtime mesh range exhausted (560 slots used)"));
    // The last success left the counter at 569, one past the range; the refused request must not
    // move it further.
    EXPECT_EQ(renderer->meshes->RuntimeMeshCounter(), 569u);
}

TEST_F(RuntimeMeshTest, RegistrationNeedsThePipelineAndVerticesAndSizesTheDispatch) {
    LogCapture log;
    MeshData mesh;
    // One vertex more than a full group of 64, so the dispatch needs two groups. The three indices
    // leave most vertices unused, which shows that the vertex count sets the size.
    mesh.vertices.resize(65);
    mesh.indices = {0, 1, 2};
    EXPECT_EQ(renderer->RegisterSkinnedMesh(mesh), Renderer::kNoMeshSlot);  // no pipeline yet
    ASSERT_TRUE(renderer->CreateSkinningPipeline());
    EXPECT_TRUE(log.Has("GPU skinning pipeline online"));

    // The pipeline exists by now, so only the empty mesh can be the reason for this refusal.
    EXPECT_EQ(renderer->RegisterSkinnedMesh(MeshData{}), Renderer::kNoMeshSlot);
    EXPECT_EQ(renderer->meshes->RuntimeMeshCounter(), 9u);  // no slot taken
    EXPECT_TRUE(renderer->skinning->Entries().empty());

    const std::uint32_t slot = renderer->RegisterSkinnedMesh(mesh);
    ASSERT_EQ(slot, 9u);
    EXPECT_TRUE(log.Has("Skinned mesh registered: id 9 (65 verts, 1 bones)"));
    ASSERT_EQ(renderer->skinning->Entries().size(), 1u);
    const rhi::SkinnedMeshEntry& entry = renderer->skinning->Entries()[0];
    EXPECT_EQ(entry.meshSlot, 9u);
    EXPECT_EQ(entry.vertexCount, 65u);
    EXPECT_EQ(entry.workgroupCount, 2u);
    EXPECT_EQ(entry.boneCount, 1u);
    EXPECT_FALSE(entry.pending);
    EXPECT_TRUE(renderer->meshes->Skinned()[9]);

    // Entries are found by mesh slot, not by list position. Slot 10 was never registered, so the
    // call reports false.
    EXPECT_FALSE(renderer->skinning->MarkPending(10, glm::mat4(1.0f)));
    EXPECT_TRUE(renderer->skinning->MarkPending(9, glm::mat4(1.0f)));
    EXPECT_TRUE(renderer->skinning->Entries()[0].pending);
}

TEST_F(RuntimeMeshTest, ShaderBlendsFourInfluencesSkipsMissingBonesAndZeroWeights) {
    ASSERT_TRUE(renderer->CreateSkinningPipeline());
    struct Case {
        const char* label;
        glm::uvec4 indices;
        glm::vec4 weights;
        glm::vec3 position;  // expected
        glm::vec3 normal;
    };
    // Bone 0 doubles the size and moves by (5, 0, 0); bone 1 and up do not exist.
    const glm::mat4 bone = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, 0.0f, 0.0f)), glm::vec3(2.0f));
    const glm::vec3 p(1.0f, 2.0f, 3.0f);
    const glm::vec3 n(0.0f, 1.0f, 0.0f);
    // Weights are not rescaled to sum to 1. In the last case influences one and four each add half
    // of (7, 4, 6), while the half on missing bone 1 adds nothing; dropping the fourth influence
    // would give (3.5, 2, 3).
    const Case cases[] = {
        {"fully on bone 0; the normal keeps the bone's scale", {0, 0, 0, 0}, {1, 0, 0, 0}, {7, 4, 6}, {0, 2, 0}},
        {"all weights zero", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"every bone index past the bone count", {1, 2, 3, 4}, {1, 1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
        {"the fourth influence counts, the missing bone does not", {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0.5f}, {7, 4, 6},
         {0, 2, 0}},
    };
    // Vertex i carries case i, so one registration and one dispatch cover the whole table.
    MeshData mesh;
    for (const Case& c : cases) {
        MeshVertex vertex;
        vertex.position = p;
        vertex.normal = n;
        vertex.texCoord = {0.25f, 0.75f};
        vertex.boneIndices = c.indices;
        vertex.boneWeights = c.weights;
        mesh.vertices.push_back(vertex);
    }
    mesh.indices = {0, 1, 2, 0, 2, 3};
    const std::uint32_t slot = renderer->RegisterSkinnedMesh(mesh);
    ASSERT_NE(slot, Renderer::kNoMeshSlot);
    ASSERT_TRUE(renderer->skinning->MarkPending(slot, bone));
    // The readback below relies on the dispatch having finished when this returns. Entry 0 is the
    // mesh just registered, the only one in this test.
    rhi::SkinEntryAndWait(*renderer->device, *renderer->skinning->Pipeline(), renderer->skinning->Entries()[0],
                          renderer->meshes->VertexMegabuffer()->GetHandle(), renderer->device->GetGraphicsQueue(),
                          renderer->device->GetGraphicsFamily());
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        const MeshVertex out = ReadMegabufferVertex(slot, i);
        // Exact comparison works because the inputs, weights and results are small whole numbers
        // or halves, which floats hold without rounding.
        EXPECT_EQ(out.position, cases[i].position);
        EXPECT_EQ(out.normal, cases[i].normal);
        // The other attributes stay as uploaded.
        EXPECT_EQ(out.texCoord, glm::vec2(0.25f, 0.75f));
        EXPECT_EQ(out.boneIndices, cases[i].indices);
        EXPECT_EQ(out.boneWeights, cases[i].weights);
    }
}

TEST_F(RuntimeMeshTest, RegistrationStopsAtTheSkinningPoolsCapacity) {
    ASSERT_TRUE(renderer->CreateSkinningPipeline());
    // The pool holds sets for 576 meshes; the list is full at that many.
    renderer->skinning->Entries().resize(rhi::kMaxSkinnedMeshes);
    // The pipeline is ready and the triangle has vertices, so the full list is what stops this.
    // The unchanged counter shows that no mesh slot was used up.
    EXPECT_EQ(renderer->RegisterSkinnedMesh(Triangle()), Renderer::kNoMeshSlot);
    EXPECT_EQ(renderer->meshes->RuntimeMeshCounter(), 9u);
    // The resized entries are placeholders with no registration behind them, so they go before
    // TearDown calls Destroy.
    renderer->skinning->Entries().clear();
}

}  // namespace
}  // namespace kavo::test
