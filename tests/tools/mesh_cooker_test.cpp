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
#include "tests/tools/cook_fixture.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

scene::ModelData ReadCooked(const fs::path& path) {
    const std::string bytes = ReadTestFile(path);
    return scene::DeserializeModel(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

class MeshCookTest : public CookTest {
protected:
    void SetUp() override {
        CookTest::SetUp();
        tools::GetCookSettings().sourceRoot = src.string();
    }

    bool Cook(const std::string& relative) {
        return tools::CookMesh((src / relative).string(), (out / relative).string());
    }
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
    EXPECT_EQ(two.name, "Models/two.gltf");  // its path in the cooked tree, wherever that tree lay
    ASSERT_EQ(two.meshes.size(), 2u);
    EXPECT_EQ(two.meshes[1].mesh.vertices.size(), 4u);
    // The cooked file names its texture from its own folder, as the source does.
    EXPECT_EQ(two.materials.at(two.meshes[0].materialIndex).baseColorTexture, "../Textures/stone.png");

    const scene::ModelData quad = ReadCooked(out / "Models/quad.obj.kmesh");
    ASSERT_TRUE(quad.loaded);
    ASSERT_EQ(quad.meshes.size(), 1u);
    EXPECT_EQ(quad.meshes[0].mesh.vertices.size(), 4u);
    EXPECT_EQ(quad.meshes[0].mesh.indices.size(), 6u);  // triangulated

    // A file cooked when the name was the absolute source path still loads.
    scene::ModelData older = two;
    older.name = (src / "Models/two.gltf").string();
    const std::vector<std::uint8_t> bytes = scene::SerializeModel(older);
    WriteTestFile(out / "Models/older.gltf.kmesh", std::string(bytes.begin(), bytes.end()));
    ScopedVfsRoot vfsRoot(out.string());
    const scene::ModelData loaded = scene::LoadModel("Models/older.gltf");
    ASSERT_TRUE(loaded.loaded);
    EXPECT_EQ(loaded.name, older.name);
    EXPECT_EQ(loaded.meshes.size(), 2u);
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

// Points and lines are not triangles: appended as indices they would be
// drawn as solid faces. They are left out with one warning per model, and a
// model left with nothing to draw is a failed file, never an empty .kmesh.
TEST_F(MeshCookTest, OnlyTrianglesAreCookedAndAModelWithoutAnyFails) {
    const std::string corners = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    WriteTestFile(src / "Models/mixed.obj", corners + "f 1 2 3\nl 1 2 3 4\np 4\nf 1 3 4\np 2\n");
    LogCapture log;
    ASSERT_TRUE(Cook("Models/mixed.obj"));
    const std::string warning = "Model '" + (src / "Models/mixed.obj").string() +
                                "': left out 5 faces that are not triangles (points or lines)";
    std::size_t warnings = 0;
    for (const LogCapture::Line& line : log.Lines()) {
        warnings += line.message.find("faces that are not triangles") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1u);
    EXPECT_TRUE(log.Has(warning));
    const scene::ModelData mixed = ReadCooked(out / "Models/mixed.obj.kmesh");
    ASSERT_TRUE(mixed.loaded);
    ASSERT_EQ(mixed.meshes.size(), 1u);
    const std::vector<std::uint32_t>& indices = mixed.meshes[0].mesh.indices;
    ASSERT_EQ(indices.size(), 6u);
    // Both triangles, each with three distinct corners.
    for (std::size_t t = 0; t < 6; t += 3) {
        EXPECT_NE(indices[t], indices[t + 1]);
        EXPECT_NE(indices[t + 1], indices[t + 2]);
        EXPECT_NE(indices[t], indices[t + 2]);
    }

    struct Case {
        const char* model;
        std::string text;
        const char* reason;
    };
    const Case refused[] = {
        {"Models/lines.obj", corners + "l 1 2 3 4 1\np 1\np 3\n", "no triangles, only points or lines"},
        // Read without complaint, but it holds no mesh at all.
        {"Models/nothing.obj", "# names a material and holds nothing else\nusemtl red\n", "no meshes"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.model);
        WriteTestFile(src / c.model, c.text);
        LogCapture failed;
        EXPECT_FALSE(Cook(c.model));
        EXPECT_TRUE(failed.Has("Assimp failed to load '" + (src / c.model).string() + "': " + c.reason));
        EXPECT_TRUE(failed.Has("CookMesh: failed to import '" + (src / c.model).string() + "'"));
        EXPECT_FALSE(fs::exists(out / (std::string(c.model) + ".kmesh")));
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
