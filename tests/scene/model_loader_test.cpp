// Model import on real files written by the tests: glTF models and their
// buffers through the virtual file system, the cooked sibling first, and the
// skeleton, mesh and animation rules of the import.

#include "engine/scene/model_loader.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/files/delta_pak.h"
#include "engine/core/files/vfs.h"
#include "engine/scene/kmsh_format.h"
#include "tests/common/delta_pak_builder.h"
#include "tests/common/log_capture.h"
#include "tests/common/model_fixtures.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

using scene::LoadModel;
using scene::ModelData;

class ModelLoaderTest : public ::testing::Test {
protected:
    TempDir dir;
    // Declared after dir because it is built from dir's path; being destroyed in reverse order, it
    // also goes first.
    ScopedVfsRoot root{dir.Str()};
    std::filesystem::path Models() const { return dir.Path() / "Models"; }

    // Compares whole messages, so a longer line that merely contains the text is not counted.
    static std::size_t Count(const LogCapture& log, const std::string& message) {
        std::size_t n = 0;
        for (const LogCapture::Line& line : log.Lines()) {
            n += line.message == message ? 1 : 0;
        }
        return n;
    }
};

TEST_F(ModelLoaderTest, TwoMeshesInNodeOrderWithMaterialsAndTheSourceLogLine) {
    WriteTwoMeshModel(Models(), "two", {1, 0, 0, 1}, {0, 1, 0, 0.5f});
    LogCapture log;
    const ModelData model = LoadModel("Models/two.gltf");
    ASSERT_TRUE(model.loaded);
    EXPECT_EQ(model.name, "Models/two.gltf");
    // The importer appends a default material of its own.
    EXPECT_TRUE(log.Has("Loaded model 'Models/two.gltf': 2 meshes, 3 materials, 0 animations"));
    ASSERT_EQ(model.meshes.size(), 2u);
    EXPECT_EQ(model.meshes[0].name, "Tri");
    EXPECT_EQ(model.meshes[0].mesh.vertices.size(), 3u);
    EXPECT_EQ(model.meshes[0].mesh.indices.size(), 3u);
    EXPECT_EQ(model.meshes[1].mesh.vertices.size(), 4u);
    EXPECT_EQ(model.meshes[1].mesh.indices.size(), 6u);
    ASSERT_EQ(model.materials.size(), 3u);
    // Looks the material up through materialIndex, so the test does not depend on the order of the
    // material list.
    EXPECT_EQ(model.materials[model.meshes[0].materialIndex].baseColor, glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(model.materials[model.meshes[1].materialIndex].baseColor, glm::vec4(0, 1, 0, 0.5f));
    EXPECT_FALSE(model.hasSkeleton);
    // The quad's node moves it by 2 along x: vertices land in model space.
    float maxX = 0.0f;
    for (const rhi::MeshVertex& v : model.meshes[1].mesh.vertices) {
        maxX = std::max(maxX, v.position.x);
        EXPECT_EQ(v.color, glm::vec4(1.0f));
        // This model has no skeleton, so its vertices carry no bone weight.
        EXPECT_EQ(v.boneWeights, glm::vec4(0.0f));
    }
    // The quad reaches x = 1 in its own space, and 1 + 2 = 3. A maximum of 1 would mean that the
    // node's transform was not applied.
    EXPECT_EQ(maxX, 3.0f);
}

TEST_F(ModelLoaderTest, AMirroringNodeSwapsTheWindingOfItsTriangles) {
    WriteTriangleModel(Models(), "plain", 1.0f);
    WriteTriangleModel(Models(), "mirrored", -1.0f);
    const ModelData plain = LoadModel("Models/plain.gltf");
    const ModelData mirrored = LoadModel("Models/mirrored.gltf");
    ASSERT_TRUE(plain.loaded && mirrored.loaded);
    const std::vector<std::uint32_t>& a = plain.meshes.at(0).mesh.indices;
    const std::vector<std::uint32_t>& b = mirrored.meshes.at(0).mesh.indices;
    ASSERT_EQ(a.size(), 3u);
    // Mirroring along one axis reverses the direction in which a triangle's corners run. Swapping
    // the last two indices reverses it again, so the front stays the front. The vertices keep
    // their order, which lets the loop below compare them one to one.
    EXPECT_EQ(b, (std::vector<std::uint32_t>{a[0], a[2], a[1]}));
    for (std::size_t i = 0; i < 3; ++i) {
        const rhi::MeshVertex& p = plain.meshes[0].mesh.vertices[i];
        const rhi::MeshVertex& m = mirrored.meshes[0].mesh.vertices[i];
        EXPECT_EQ(m.position, glm::vec3(-p.position.x, p.position.y, p.position.z));
        // The inverse transpose of a mirror keeps a normal along z as it is.
        EXPECT_EQ(m.normal, p.normal);
    }
}

TEST_F(ModelLoaderTest, ThreeHundredBonesKeep256WithOneWarningPerMeshBringingNewBones) {
    WriteSkinnedModel(Models(), "skinned", 300, 2);
    LogCapture log;
    const ModelData model = LoadModel("Models/skinned.gltf");
    ASSERT_TRUE(model.loaded);
    ASSERT_TRUE(model.hasSkeleton);
    EXPECT_EQ(model.skeleton.boneCount, 256u);
    EXPECT_TRUE(log.Has("  Skeleton: 256 bones"));
    // 44 bones are dropped, yet the warning appears once for each of the two meshes and not once
    // for each bone.
    EXPECT_EQ(Count(log, "Skeleton exceeds max bones (256), truncating"), 2u);
    EXPECT_STREQ(model.skeleton.bones[0].name, "bone0");
    EXPECT_STREQ(model.skeleton.bones[255].name, "bone255");
    EXPECT_EQ(model.skeleton.bones[7].parent, -1);  // parents are bones only; the armature is no bone
    EXPECT_EQ(model.skeleton.bones[7].translation, glm::vec3(0.0f, 0.0f, 7.0f));
    // The bone stands 7 units along z, and its inverse bind matrix moves the same distance back.
    EXPECT_EQ(model.skeleton.inverseBind[7][3], glm::vec4(0.0f, 0.0f, -7.0f, 1.0f));  // column-major
    ASSERT_EQ(model.meshes.size(), 2u);
    for (const scene::ModelMesh& mesh : model.meshes) {
        EXPECT_TRUE(mesh.skinned);
        // Cutting the skeleton to 256 bones does not cut the mesh: its 300 vertices remain.
        EXPECT_EQ(mesh.mesh.vertices.size(), 300u);
    }
    // Find vertex 0's record by its position: weights in bone order.
    for (const rhi::MeshVertex& v : model.meshes[0].mesh.vertices) {
        // The importer may reorder vertices, so the record cannot be assumed to be at index 0.
        if (v.position == glm::vec3(0.0f)) {
            EXPECT_EQ(v.boneIndices, glm::uvec4(0, 1, 2, 3));
            EXPECT_NEAR(v.boneWeights[0], 0.4f, 1e-6f);
            EXPECT_NEAR(v.boneWeights[3], 0.1f, 1e-6f);
        }
    }
}

TEST_F(ModelLoaderTest, AnimatedSceneWithoutBonesGetsARigidNodeSkeletonAndPairedKeys) {
    WriteAnimatedModel(Models(), "spin", "");
    LogCapture log;
    const ModelData model = LoadModel("Models/spin.gltf");
    ASSERT_TRUE(model.loaded);
    ASSERT_TRUE(model.hasSkeleton);
    EXPECT_TRUE(log.Contains("  Node skeleton (rigid parts): "));
    ASSERT_EQ(model.clips.size(), 1u);
    const scene::AnimationClip& clip = model.clips[0];
    EXPECT_EQ(clip.name, "Animation_0");
    // The 30 keys are a tenth of a second apart and start at 0, so the last one is at 29 / 10 =
    // 2.9 seconds.
    EXPECT_NEAR(clip.duration, 2.9f, 1e-5f);
    EXPECT_TRUE(clip.extraTracks.empty());
    ASSERT_EQ(clip.channels.size(), 1u);
    const scene::AnimationChannel& channel = clip.channels[0];
    // Using at() also catches a negative index: cast to size_t, -1 becomes a huge number and
    // throws.
    const scene::Bone& bone = model.skeleton.bones.at(static_cast<std::size_t>(channel.boneIndex));
    EXPECT_STREQ(bone.name, "Spinner");
    const float s = std::sqrt(0.5f);
    // The rest rotation is 90 degrees about y, where w and y are the cosine and sine of 45
    // degrees, both sqrt(0.5). A quaternion and its negative are the same rotation, so the
    // absolute dot product is compared with 1 instead of the components.
    EXPECT_NEAR(glm::abs(glm::dot(bone.rotation, glm::quat(s, 0.0f, s, 0.0f))), 1.0f, 1e-5f);
    ASSERT_EQ(channel.keys.size(), 30u);
    for (std::size_t k = 0; k < 30; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(channel.keys[k].time, static_cast<float>(k) / 10.0f, 1e-5f);
        EXPECT_EQ(channel.keys[k].translation, glm::vec3(static_cast<float>(k), 0.0f, 0.0f));
        // Scale is not animated here, so the keys take the bone's rest scale.
        EXPECT_EQ(channel.keys[k].scale, bone.scale);
        // The translation has 30 keys, but the rotation stops after ten. A combined key still
        // needs a full pose, so from key 10 on the rotation comes from the bone's rest pose, not
        // from the last rotation key.
        if (k >= 10) {
            EXPECT_EQ(channel.keys[k].rotation, bone.rotation);
        }
    }
    // A quaternion stores the sine of half the angle, so 0.45 means a turn of 0.9 radians at key
    // 9, or 0.1 for each key.
    EXPECT_NEAR(channel.keys[9].rotation.y, std::sin(0.45f), 1e-5f);
    EXPECT_TRUE(log.Has("  Animation 'Animation_0': 2.90s, 1 channels"));

    // Every mesh became rigid: model space, fully on the node's bone, whose
    // inverse bind undoes the node's world transform.
    ASSERT_EQ(model.meshes.size(), 1u);
    const scene::ModelMesh& mesh = model.meshes[0];
    EXPECT_TRUE(mesh.skinned);
    for (const rhi::MeshVertex& v : mesh.mesh.vertices) {
        EXPECT_EQ(v.boneIndices[0], static_cast<std::uint32_t>(channel.boneIndex));
        EXPECT_EQ(v.boneWeights[0], 1.0f);
    }
    const glm::mat4& inverseBind = model.skeleton.inverseBind[static_cast<std::size_t>(channel.boneIndex)];
    // The position is extended with w = 1 so that the matrix's translation applies to it.
    const glm::vec4 back = inverseBind * glm::vec4(mesh.mesh.vertices[1].position, 1.0f);
    EXPECT_NEAR(glm::length(glm::vec3(back)), 1.0f, 1e-5f);  // a unit-length corner back in node space

    // The first animation had an empty name and got a generated one; a name given in the file is
    // kept.
    WriteAnimatedModel(Models(), "named", "Spin");
    EXPECT_EQ(LoadModel("Models/named.gltf").clips.at(0).name, "Spin");
}

TEST_F(ModelLoaderTest, TheCookedSiblingComesFirstAndAnEmptyOneIsIgnored) {
    ModelData cooked;
    cooked.name = "Models/box.gltf";
    cooked.loaded = true;
    cooked.meshes.resize(1);
    cooked.meshes[0].mesh = rhi::MeshData::CreateBox(1.0f);
    const std::vector<std::uint8_t> bytes = scene::SerializeModel(cooked);
    // The source is not a model at all: only the cooked file can load.
    WriteTestFile(Models() / "box.gltf", "not a model");
    // Built from iterators because the bytes contain zeros. A string made from a plain character
    // pointer would stop at the first one.
    WriteTestFile(Models() / "box.gltf.kmesh", std::string(bytes.begin(), bytes.end()));
    {
        LogCapture log;
        const ModelData model = LoadModel("Models/box.gltf");
        ASSERT_TRUE(model.loaded);
        // A box has six faces with four vertices each, 24 in all: corners are not shared, since
        // adjoining faces need different normals.
        EXPECT_EQ(model.meshes.at(0).mesh.vertices.size(), 24u);
        EXPECT_TRUE(log.Has("Loaded cooked model: Models/box.gltf.kmesh (1 meshes, 0 clips)"));
        // The importer must not run at all; on this source it would fail and log its reason.
        EXPECT_FALSE(log.Contains("Assimp"));
        EXPECT_TRUE(scene::ModelExists("Models/box.gltf"));
    }
    // Cooked without a source still exists.
    std::filesystem::remove(Models() / "box.gltf");
    EXPECT_TRUE(scene::ModelExists("Models/box.gltf"));

    // A zero-byte cooked file is ignored without a word and the source imported.
    WriteTriangleModel(Models(), "tri", 1.0f);
    WriteTestFile(Models() / "tri.gltf.kmesh", "");
    {
        LogCapture log;
        EXPECT_TRUE(LoadModel("Models/tri.gltf").loaded);
        EXPECT_FALSE(log.Contains("kmesh"));
        EXPECT_TRUE(log.Has("Loaded model 'Models/tri.gltf': 1 meshes, 1 materials, 0 animations"));
    }
    // An unusable one is named, then the source is imported.
    WriteTestFile(Models() / "tri.gltf.kmesh", "KMSH\x02");
    {
        LogCapture log;
        EXPECT_TRUE(LoadModel("Models/tri.gltf").loaded);
        // The magic and a single further byte make five bytes, too few for the 32-bit version, so
        // the reader refuses the file.
        EXPECT_TRUE(log.Has("Cooked model 'Models/tri.gltf.kmesh' unusable; falling back to source"));
    }
}

TEST_F(ModelLoaderTest, MissingAndBrokenModelsFailWithTheImportersReason) {
    struct Case {
        const char* path;
        const char* contents;  // null: no file
    };
    const Case cases[] = {{"Models/none.gltf", nullptr}, {"Models/bad.gltf", "{ not json"}};
    for (const Case& c : cases) {
        if (c.contents != nullptr) {
            WriteTestFile(dir.Path() / c.path, c.contents);
        }
        LogCapture log;
        const ModelData model = LoadModel(c.path);
        EXPECT_FALSE(model.loaded) << c.path;
        // The path is kept as the name even on failure, unlike DeserializeModel, which returns an
        // empty name when it refuses its input.
        EXPECT_EQ(model.name, c.path);
        EXPECT_TRUE(log.Contains(std::string("Assimp failed to load '") + c.path + "': ")) << c.path;
        // Existence is about the file and not its contents: the broken model exists although it
        // cannot be loaded.
        EXPECT_EQ(scene::ModelExists(c.path), c.contents != nullptr);
    }
}

TEST_F(ModelLoaderTest, ModelAndBufferComeFromADeltaPak) {
    // A second directory, outside the root of the virtual file system, so the model can be reached
    // through the pak alone.
    TempDir source;
    WriteTwoMeshModel(source.Path(), "two", {1, 0, 0, 1}, {0, 1, 0, 1});
    // The model needs both entries: the glTF file names its buffer, and that second read has to go
    // through the overlay as well.
    core::DeltaPakParseResult parsed = core::ParseDeltaPak(
        BuildDeltaPak({{"Patch/two.gltf", ReadTestFile(source.Path() / "two.gltf")},
                       {"Patch/two.bin", ReadTestFile(source.Path() / "two.bin")}}));
    ASSERT_EQ(parsed.status, core::DeltaPakStatus::Ok);
    core::DeltaOverlay& overlay = *core::VFS::Get().GetDeltaOverlay();
    // Moves the parsed pak into the overlay, so parsed.delta must not be used after this.
    overlay.Push("patch", std::move(parsed.delta));
    const ModelData model = LoadModel("Patch/two.gltf");
    // The overlay belongs to a file system shared by the whole test program. It is cleared before
    // the assertion, because a failed ASSERT returns at once and would leave the pak in place for
    // later tests.
    overlay.Clear();
    ASSERT_TRUE(model.loaded);
    EXPECT_EQ(model.meshes.size(), 2u);
}

}  // namespace
}  // namespace kavo::test
