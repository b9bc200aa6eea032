// Mesh assets on the shared headless renderer: one import per model path and
// renderer, the merged and double-sided mesh in a runtime slot, tint or
// texture, and the per-frame pass that attaches the mesh to entities.

#include "engine/scene/mesh_assets.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/components/render_components.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "tests/common/image_compare.h"
#include "tests/common/log_capture.h"
#include "tests/common/model_fixtures.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/renderer_gpu_fixture.h"

namespace kavo::test {
namespace {

using rhi::Renderer;
using scene::ImportMeshAsset;
using scene::MeshAssetImportResult;

// One triangle on three vertices becomes two on six. The copy's indices are shifted by the old
// vertex count, 3, and the last two are swapped, so 0, 1, 2 gives 3, 5, 4. The normal is negated
// to face the other way, while position and texture coordinate stay the same.
TEST(MakeDoubleSided, AppendsFlippedCopiesWithReversedWinding) {
    rhi::MeshData mesh;
    mesh.vertices.resize(3);
    for (int i = 0; i < 3; ++i) {
        // Position and texture coordinate both follow i, so a copy paired with the wrong vertex
        // would show.
        mesh.vertices[i].position = {static_cast<float>(i), 0.0f, 0.0f};
        mesh.vertices[i].normal = {0.0f, 0.0f, 1.0f};
        mesh.vertices[i].texCoord = {0.5f, static_cast<float>(i)};
    }
    mesh.indices = {0, 1, 2, 7};  // a trailing index that makes no triangle stays and is not copied
    scene::MakeDoubleSided(mesh);
    ASSERT_EQ(mesh.vertices.size(), 6u);
    // The 7 also lies past the three vertices, so it has to be carried over without being used to
    // look one up.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 7, 3, 5, 4}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh.vertices[3 + i].normal, glm::vec3(0.0f, 0.0f, -1.0f));
        EXPECT_EQ(mesh.vertices[3 + i].position, mesh.vertices[i].position);
        EXPECT_EQ(mesh.vertices[3 + i].texCoord, mesh.vertices[i].texCoord);
        EXPECT_EQ(mesh.vertices[i].normal, glm::vec3(0.0f, 0.0f, 1.0f));
    }
}

// Gives each test a renderer with mesh buffers and a model tree that holds Models/tinted.gltf.
// Import answers are kept outside the renderer, so they would outlive it and reach the next test
// unless cleared.
class MeshAssetTest : public RendererGpuTest {
protected:
    void SetUp() override {
        // The base comes first, because the next line needs its renderer and device.
        RendererGpuTest::SetUp();
        ASSERT_TRUE(renderer->meshes->CreateMegabuffers(*renderer->device));
        WriteTwoMeshModel(dir.Path() / "Models", "tinted", {1, 0, 0, 1}, {0, 0.5f, 0, 1});
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the renderer may be
        // missing here.
        if (renderer != nullptr) {
            ReleaseMeshBuffers();
        }
        // The slots are gone: so must the answers that named them.
        scene::ClearMeshAssetCaches();
        // Comes last, because the release above still uses the renderer.
        RendererGpuTest::TearDown();
    }

    // Counts the lines that begin with the prefix, so the varying tail of a message does not
    // matter. With position 0, rfind accepts a match at the very start and nowhere else.
    static std::size_t Count(const LogCapture& log, const std::string& prefix) {
        std::size_t n = 0;
        for (const LogCapture::Line& line : log.Lines()) {
            n += line.message.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    TempDir dir;
    // Must stay below dir: members are built in the order they are declared, and this one reads
    // dir's path. They are destroyed in reverse, so the root goes before the directory it points
    // to.
    ScopedVfsRoot root{dir.Str()};
};

TEST_F(MeshAssetTest, MergesTintsAndUploadsOnceThenAnswersFromTheCache) {
    LogCapture log;
    const MeshAssetImportResult first = ImportMeshAsset(*renderer, "Models/tinted.gltf");
    EXPECT_TRUE(first.ok);
    // A fresh renderer gives out 9 as its first runtime slot. The 7 vertices in the log line are
    // the merged 3 + 4, counted before doubling.
    EXPECT_EQ(first.meshId, 9);
    EXPECT_EQ(first.textureId, 0u);
    EXPECT_TRUE(log.Has("MeshAsset: imported 'Models/tinted.gltf' -> mesh 9 (7 verts, 2 submeshes)"));
    // 3 + 4 vertices, doubled; 3 + 6 indices, doubled.
    EXPECT_EQ(renderer->meshes->Slots()[9].vertexCount, 14u);
    EXPECT_EQ(renderer->meshes->Slots()[9].indexCount, 18u);
    EXPECT_FALSE(renderer->meshes->Skinned()[9]);

    // Vertex colours carry each mesh's material colour.
    std::vector<rhi::MeshVertex> vertices(14);
    // The slot's vertices lie inside a larger shared buffer, so the byte offset is its first
    // vertex times the vertex size.
    ASSERT_TRUE(renderer->meshes->VertexMegabuffer()->ReadbackData(
        vertices.data(), vertices.size() * sizeof(rhi::MeshVertex),
        static_cast<std::size_t>(renderer->meshes->Slots()[9].megabufferVertexBase) * sizeof(rhi::MeshVertex)));
    for (int i = 0; i < 14; ++i) {
        // The merged mesh is the triangle's three vertices and then the quad's four, and the
        // flipped copies repeat that order from 7. So 0 to 2 and 7 to 9 are red, and the rest are
        // green.
        const bool triangle = (i % 7) < 3;
        EXPECT_EQ(vertices[i].color, triangle ? glm::vec4(1, 0, 0, 1) : glm::vec4(0, 0.5f, 0, 1)) << i;
    }

    // Without this, lines from the first import would hide whether the second one logged anything.
    log.Clear();
    const MeshAssetImportResult again = ImportMeshAsset(*renderer, "Models/tinted.gltf");
    EXPECT_EQ(again.meshId, 9);
    EXPECT_TRUE(log.Lines().empty());
    // The counter holds the next slot to give out. It is 10 after one import, so the cached answer
    // took no slot.
    EXPECT_EQ(renderer->meshes->RuntimeMeshCounter(), 10u);
}

TEST_F(MeshAssetTest, ALoadableTextureReplacesTheTintBesideTheModelOrInASiblingFolder) {
    RgbaImage image;
    image.width = image.height = 2;
    // Four pixels of four bytes each make 16.
    image.pixels.assign(16, 200);
    ASSERT_TRUE(WritePng(dir.Path() / "Models/stone.png", image));
    ASSERT_TRUE(WritePng(dir.Path() / "Textures/moss.png", image));
    WriteTwoMeshModel(dir.Path() / "Models", "beside", {1, 0, 0, 1}, {0, 1, 0, 1}, "stone.png");
    WriteTwoMeshModel(dir.Path() / "Models", "sibling", {1, 0, 0, 1}, {0, 1, 0, 1}, "../Textures/moss.png");
    WriteTwoMeshModel(dir.Path() / "Models", "outside", {1, 0, 0, 1}, {0, 1, 0, 1}, "../../secret.png");
    WriteTwoMeshModel(dir.Path() / "Models", "missing", {1, 0, 0, 1}, {0, 1, 0, 1}, "nothing.png");
    // From Models, "../../" leads out of the temporary directory to this file. It has to exist:
    // otherwise the case would pass because the file is missing, not because the path is refused.
    ASSERT_TRUE(WritePng(dir.Path().parent_path() / "secret.png", image));

    struct Case {
        const char* model;
        bool textured;
    };
    const Case cases[] = {
        {"Models/beside.gltf", true},
        {"Models/sibling.gltf", true},
        {"Models/outside.gltf", false},  // refused: the file beside the tree is never read
        {"Models/missing.gltf", false},
    };
    // An unusable texture is not a failed import. The model falls back to its tint and still takes
    // a slot, so the four cases use slots 9 to 12.
    std::int32_t slot = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        LogCapture log;
        const MeshAssetImportResult result = ImportMeshAsset(*renderer, c.model);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.meshId, slot++);
        // A texture id of 0 means that there is no texture.
        EXPECT_EQ(result.textureId != 0, c.textured);
        EXPECT_EQ(log.Contains(", textured)"), c.textured);
        std::vector<rhi::MeshVertex> vertices(14);
        ASSERT_TRUE(renderer->meshes->VertexMegabuffer()->ReadbackData(
            vertices.data(), vertices.size() * sizeof(rhi::MeshVertex),
            static_cast<std::size_t>(renderer->meshes->Slots()[result.meshId].megabufferVertexBase) *
                sizeof(rhi::MeshVertex)));
        // With a texture the vertex colours stay as imported (white).
        EXPECT_EQ(vertices[0].color, c.textured ? glm::vec4(1.0f) : glm::vec4(1, 0, 0, 1));
    }
    // This file lies outside dir, so it is removed by name.
    std::filesystem::remove(dir.Path().parent_path() / "secret.png");
}

TEST_F(MeshAssetTest, FailuresAreCachedAndNamedOnce) {
    LogCapture log;
    const MeshAssetImportResult none = ImportMeshAsset(*renderer, "Models/none.gltf");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.meshId, -1);
    // The second call has to repeat the failure without searching again, which the count of 1 on
    // the next line shows.
    EXPECT_EQ(ImportMeshAsset(*renderer, "Models/none.gltf").meshId, -1);
    EXPECT_EQ(Count(log, "MeshAsset: model 'Models/none.gltf' not found"), 1u);

    // This file exists but cannot be parsed, so it gets a different message from the missing one.
    WriteTestFile(dir.Path() / "Models/broken.gltf", "{");
    EXPECT_FALSE(ImportMeshAsset(*renderer, "Models/broken.gltf").ok);
    EXPECT_FALSE(ImportMeshAsset(*renderer, "Models/broken.gltf").ok);
    EXPECT_EQ(Count(log, "MeshAsset: 'Models/broken.gltf' failed to load"), 1u);

    // A full runtime range: both warnings, no slot.
    renderer->meshes->RuntimeMeshCounter() = Renderer::kMeshSlotCount;
    // The tinted model has not been imported in this test yet, so the cache cannot answer and a
    // slot is really asked for. Moving the counter to its end stands in for filling the slots one
    // by one.
    const MeshAssetImportResult full = ImportMeshAsset(*renderer, "Models/tinted.gltf");
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.meshId, -1);
    EXPECT_TRUE(log.Has("AllocateRuntimeMesh: runtime mesh range exhausted (560 slots used)"));
    EXPECT_TRUE(log.Has("MeshAsset: no runtime mesh slot left for 'Models/tinted.gltf'"));
}

// The cache holds answers for one renderer at a time. Importing with another renderer drops the
// first one's answers, so going back loads the model again and gives slot 10, since slot 9 stays
// taken.
TEST_F(MeshAssetTest, AnotherRendererObjectImportsAgain) {
    EXPECT_EQ(ImportMeshAsset(*renderer, "Models/tinted.gltf").meshId, 9);
    {
        // A renderer without a device cannot upload: it is a different
        // renderer, so the model is loaded again rather than answered from the cache.
        Renderer other;
        LogCapture log;
        EXPECT_FALSE(ImportMeshAsset(other, "Models/tinted.gltf").ok);
        EXPECT_TRUE(log.Contains("Loaded model 'Models/tinted.gltf'"));
        // The other renderer counts its own slots, so it starts at 9 as well.
        EXPECT_TRUE(log.Has("AllocateRuntimeMesh: UploadMesh(9) failed"));
    }
    LogCapture log;
    EXPECT_EQ(ImportMeshAsset(*renderer, "Models/tinted.gltf").meshId, 10);
    EXPECT_TRUE(log.Contains("Loaded model 'Models/tinted.gltf'"));
}

TEST_F(MeshAssetTest, ThePerFramePassAttachesMeshesOnceAndLeavesFailuresAlone) {
    core::World world;
    const auto withAsset = [&world](const char* path) {
        const EntityID entity = world.CreateEntity();
        core::MeshAsset asset{};
        // strncpy adds no terminator when the text fills its limit. The asset is zeroed above and
        // its last byte is left out of the copy, so the path still ends in a zero.
        std::strncpy(asset.path, path, sizeof(asset.path) - 1);
        world.AddComponent(entity, asset);
        return entity;
    };
    const EntityID a = withAsset("Models/tinted.gltf");
    const EntityID b = withAsset("Models/tinted.gltf");
    const EntityID missing = withAsset("Models/none.gltf");
    const EntityID empty = withAsset("");
    const EntityID existing = withAsset("Models/tinted.gltf");
    // Slot 3, material 4 and both flags off differ from what a new component gets, which shows
    // exactly what the pass overwrites.
    world.AddComponent(existing, core::MeshComponent{3, 4, false, false});

    LogCapture log;
    scene::UpdateMeshAssets(world, *renderer);
    // The two new entities and the existing one share slot 9 from a single import, as the count of
    // import lines further down confirms.
    for (const EntityID entity : {a, b, existing}) {
        ASSERT_TRUE(world.HasComponent<core::MeshComponent>(entity));
        EXPECT_EQ(world.GetComponent<core::MeshComponent>(entity)->meshID, 9u);
        EXPECT_TRUE(world.GetComponent<core::MeshAsset>(entity)->imported);
        EXPECT_FALSE(world.HasComponent<core::MaterialParams>(entity));  // no texture
    }
    const core::MeshComponent& fresh = *world.GetComponent<core::MeshComponent>(a);
    EXPECT_EQ(fresh.materialID, 0u);
    EXPECT_TRUE(fresh.visible && fresh.useLightmap);
    const core::MeshComponent& kept = *world.GetComponent<core::MeshComponent>(existing);
    EXPECT_EQ(kept.materialID, 4u);  // only the slot changes
    EXPECT_FALSE(kept.visible);
    // Here imported means handled, not succeeded. A failed or empty path is marked too, so it is
    // not tried again on the next frame.
    for (const EntityID entity : {missing, empty}) {
        EXPECT_FALSE(world.HasComponent<core::MeshComponent>(entity));
        EXPECT_TRUE(world.GetComponent<core::MeshAsset>(entity)->imported);
    }
    EXPECT_EQ(Count(log, "MeshAsset: imported "), 1u);
    EXPECT_EQ(Count(log, "MeshAsset: model 'Models/none.gltf' not found"), 1u);

    // Imported components are not looked at again.
    log.Clear();
    scene::UpdateMeshAssets(world, *renderer);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(MeshAssetTest, ATexturedAssetGetsMaterialParamsWithItsAlbedo) {
    RgbaImage image;
    image.width = image.height = 2;
    image.pixels.assign(16, 90);
    ASSERT_TRUE(WritePng(dir.Path() / "Models/stone.png", image));
    WriteTwoMeshModel(dir.Path() / "Models", "textured", {1, 0, 0, 1}, {0, 1, 0, 1}, "stone.png");
    core::World world;
    const EntityID entity = world.CreateEntity();
    core::MeshAsset asset{};
    std::strncpy(asset.path, "Models/textured.gltf", sizeof(asset.path) - 1);
    world.AddComponent(entity, asset);
    scene::UpdateMeshAssets(world, *renderer);
    // This component is added because the model has a texture; entities with the untextured model
    // get none.
    ASSERT_TRUE(world.HasComponent<core::MaterialParams>(entity));
    const core::MaterialParams& material = *world.GetComponent<core::MaterialParams>(entity);
    EXPECT_NE(material.albedoMap, 0u);
    EXPECT_EQ(material.roughness, 0.5f);  // otherwise the component's defaults
}

}  // namespace
}  // namespace kavo::test
