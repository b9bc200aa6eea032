// The model cooker: glTF and OBJ sources cooked to KMSH and read back, the
// files a model names kept inside the cooked tree, and failures that leave
// nothing behind.

#include "engine/tools/mesh_cooker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/scene/kmsh_format.h"
#include "engine/scene/model_loader.h"
#include "engine/tools/cook_settings.h"
#include "tests/common/log_capture.h"
#include "tests/common/model_fixtures.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

scene::ModelData ReadCooked(const fs::path& path) {
    const std::string bytes = ReadTestFile(path);
    return scene::DeserializeModel(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

class MeshCookTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = tools::GetCookSettings();
        tools::GetCookSettings().sourceRoot = src.string();
    }
    void TearDown() override { tools::GetCookSettings() = m_saved; }

    bool Cook(const std::string& relative) {
        return tools::CookMesh((src / relative).string(), (out / relative).string());
    }

    TempDir dir;
    fs::path src = dir.Path() / "src";
    fs::path out = dir.Path() / "out";

private:
    tools::CookSettings m_saved;
};

TEST_F(MeshCookTest, GltfAndObjSourcesBecomeKmshFilesThatReadBack) {
    WriteTwoMeshModel(src / "Models", "two", {1, 0, 0, 1}, {0, 1, 0, 1}, "../Textures/stone.png");
    WriteTestFile(src / "Models/quad.obj",
                  "# a quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1 4//1\n");
    LogCapture log;
    ASSERT_TRUE(Cook("Models/two.gltf"));
    ASSERT_TRUE(Cook("Models/quad.obj"));
    EXPECT_FALSE(fs::exists(out / "Models/two.gltf"));  // only the cooked file is written
    EXPECT_TRUE(log.Contains("CookMesh: '" + (src / "Models/two.gltf").string() + "' -> KMSH (2 meshes, 0 clips, "));

    const scene::ModelData two = ReadCooked(out / "Models/two.gltf.kmesh");
    ASSERT_TRUE(two.loaded);
    EXPECT_EQ(ReadTestFile(out / "Models/two.gltf.kmesh").substr(0, 4), "KMSH");
    EXPECT_EQ(two.name, (src / "Models/two.gltf").string());
    ASSERT_EQ(two.meshes.size(), 2u);
    EXPECT_EQ(two.meshes[1].mesh.vertices.size(), 4u);
    // The cooked file names its texture from its own folder, as the source does.
    EXPECT_EQ(two.materials.at(two.meshes[0].materialIndex).baseColorTexture, "../Textures/stone.png");

    const scene::ModelData quad = ReadCooked(out / "Models/quad.obj.kmesh");
    ASSERT_TRUE(quad.loaded);
    ASSERT_EQ(quad.meshes.size(), 1u);
    EXPECT_EQ(quad.meshes[0].mesh.vertices.size(), 4u);
    EXPECT_EQ(quad.meshes[0].mesh.indices.size(), 6u);  // triangulated
}

// However deep the model and wherever the cooked tree is read from (loose
// under another folder, or kept below a project path as a pak keeps it), a
// cooked model names the same texture file its source named.
TEST_F(MeshCookTest, TextureReferencesHoldWhereverTheCookedTreeIsRead) {
    struct Case {
        const char* model;    // below the source root
        const char* uri;      // as the source names its texture
        const char* stored;   // in the cooked file
        const char* texture;  // the file that is meant, below the root
    };
    const Case cases[] = {
        {"top.gltf", "Textures/stone.png", "Textures/stone.png", "Textures/stone.png"},
        {"Models/two.gltf", "stone.png", "stone.png", "Models/stone.png"},
        {"Models/two.gltf", "../Textures/stone.png", "../Textures/stone.png", "Textures/stone.png"},
        {"Models/Props/deep.gltf", "../../Textures/a/./stone.png", "../../Textures/a/stone.png",
         "Textures/a/stone.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model + std::string(" names ") + c.uri);
        const fs::path model = src / c.model;
        WriteTwoMeshModel(model.parent_path(), model.stem().string(), {1, 0, 0, 1}, {0, 1, 0, 1}, c.uri);
        ASSERT_TRUE(Cook(c.model));
        const scene::ModelData stored = ReadCooked(out / (std::string(c.model) + ".kmesh"));
        ASSERT_TRUE(stored.loaded);
        EXPECT_EQ(stored.materials.at(stored.meshes[0].materialIndex).baseColorTexture, c.stored);

        // Read back through the file system: the cooked tree at the top, and
        // the same tree under a project's own folder; no source is there.
        for (const std::string prefix : {"", "projects/Game/"}) {
            const fs::path root = dir.Path() / ("read" + std::to_string(prefix.size()));
            fs::remove_all(root);
            fs::create_directories(root / prefix);
            fs::copy(out, root / prefix, fs::copy_options::recursive);
            ScopedVfsRoot vfsRoot(root.string());
            const scene::ModelData loaded = scene::LoadModel(prefix + c.model);
            ASSERT_TRUE(loaded.loaded);
            EXPECT_EQ(loaded.materials.at(loaded.meshes[0].materialIndex).baseColorTexture, prefix + c.texture);
        }
        fs::remove_all(out);
    }
}

TEST_F(MeshCookTest, UnimportableModelsFailAndWriteNothing) {
    WriteTestFile(src / "Models/text.gltf", "{ this is not json");
    WriteTestFile(src / "Models/empty.obj", "");
    for (const char* model : {"Models/text.gltf", "Models/empty.obj", "Models/missing.fbx"}) {
        SCOPED_TRACE(model);
        LogCapture log;
        EXPECT_FALSE(Cook(model));
        EXPECT_TRUE(log.Has("CookMesh: failed to import '" + (src / model).string() + "'"));
        EXPECT_FALSE(fs::exists(out / (std::string(model) + ".kmesh")));
    }
}

TEST_F(MeshCookTest, ABufferOutsideTheCookedTreeIsNeverRead) {
    WriteTwoMeshModel(src / "Models", "two", {1, 0, 0, 1}, {0, 1, 0, 1});
    // The same model pointing at its buffer outside the tree, by ".." and by a link.
    fs::rename(src / "Models/two.bin", dir.Path() / "outside.bin");
    nlohmann::json doc = nlohmann::json::parse(ReadTestFile(src / "Models/two.gltf"));
    doc["buffers"][0]["uri"] = "../../outside.bin";
    WriteTestFile(src / "Models/climbs.gltf", doc.dump());
    fs::create_symlink(dir.Path() / "outside.bin", src / "Models/linked.bin");
    doc["buffers"][0]["uri"] = "linked.bin";
    WriteTestFile(src / "Models/linked.gltf", doc.dump());
    for (const char* model : {"Models/climbs.gltf", "Models/linked.gltf"}) {
        SCOPED_TRACE(model);
        LogCapture log;
        EXPECT_FALSE(Cook(model));
        EXPECT_TRUE(log.Contains("which lies outside '"));
        EXPECT_FALSE(fs::exists(out / (std::string(model) + ".kmesh")));
    }
    // The same files inside the tree cook.
    fs::copy_file(dir.Path() / "outside.bin", src / "Models/inside.bin");
    doc["buffers"][0]["uri"] = "inside.bin";
    WriteTestFile(src / "Models/inside.gltf", doc.dump());
    EXPECT_TRUE(Cook("Models/inside.gltf"));
}

}  // namespace
}  // namespace kavo::test
