/*
 * Checks how sizes turn into model names, how GameModels turns a name into a mesh slot and
 * texture, and whether the models in the source tree import with the expected bounds. The lookup
 * test gives GameModels a callback that records each path instead of parsing glTF, so the number
 * and order of imports can be compared. The last test reads the real model folder through the
 * engine's loader. Model paths are relative to the virtual file system root, so both tests set a
 * ScopedVfsRoot before they load anything.
 */
#include "projects/OrlithHold/Source/presentation/game_models.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <glm/common.hpp>

#include "engine/scene/model_loader.h"
#include "tests/projects/OrlithHold/orlith_test_support.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"

namespace orlith {
namespace {

using test::CountContaining;
using test::CountOf;
using test::SourceRoot;

TEST(GameModelNames, NumbersArePrintedTheShortestWay) {
    // The height of 1 is left out of a platform name, while a cover name carries all three sizes:
    // {12, 1, 8} gives 12x8, but {1, 1.5, 1} gives 1x1.5x1.
    EXPECT_EQ(PlatformModelName({12.0f, 1.0f, 8.0f}), "platform_12x8");
    EXPECT_EQ(PlatformModelName({2.5f, 1.0f, 4.0f}), "platform_2.5x4");
    EXPECT_EQ(PlatformModelName({7.5f, 1.0f, 3.0f}), "platform_7.5x3");
    EXPECT_EQ(CoverModelName({1.0f, 1.5f, 1.0f}), "cover_1x1.5x1");
    EXPECT_EQ(CoverModelName({3.0f, 1.0f, 0.5f}), "cover_3x1x0.5");
    EXPECT_EQ(OrlithPadModelName(3.5f), "orlith_pad_3.5");
    EXPECT_EQ(OrlithPadModelName(3.0f), "orlith_pad_3");
}

TEST(GameModels, EachNameIsLookedUpOnceAndAMissingOneWarnsOnce) {
    kavo::test::TempDir dir;
    // The name "both" exists in both folders, so the recorded path shows which folder wins. The
    // content is a bare "{}" because the callback below never opens the file.
    for (const char* file : {"projects/OrlithHold/Models/both.gltf", "Models/both.gltf", "Models/packaged.gltf",
                             "Models/broken.gltf"}) {
        std::filesystem::create_directories((dir.Path() / file).parent_path());
        std::ofstream(dir.Path() / file) << "{}";
    }
    kavo::test::ScopedVfsRoot root(dir.Str());
    kavo::test::LogCapture log;
    std::vector<std::string> imported;
    GameModels models([&imported](const std::string& path) {
        imported.push_back(path);
        if (path.find("broken") != std::string::npos) {
            return ModelRef{};
        }
        // The slot shows the import order: the list holds one path after the first import, so that
        // model gets 8 + 1 = 9 and the next one 10.
        return ModelRef{static_cast<std::uint32_t>(8 + imported.size()), 40, true};
    });

    // The order of the rows matters, because the expected slots 9 and 10 come from the import
    // count.
    const struct {
        const char* name;
        int fallback;
        std::uint32_t slot;
        std::uint32_t texture;
        bool found;
    } cases[] = {
        {"both", 3, 9, 40, true},      {"both", 2, 9, 40, true},       // the source tree's copy, imported once
        {"packaged", 0, 10, 40, true},                                  // a packaged game's folder
        {"broken", 3, 3, 0, false},    {"broken", 2, 2, 0, false},     // exists but fails: fallback, no warning
        {"missing", 3, 3, 0, false},   {"missing", 0, 0, 0, false},    // each caller keeps its own fallback
    };
    for (const auto& c : cases) {
        // The fallback is applied per call, not remembered with the name: "broken" gives slot 3
        // and then slot 2, though its import is tried once.
        const ModelRef model = models.Load(c.name, c.fallback);
        EXPECT_EQ(model.meshSlot, c.slot) << c.name;
        EXPECT_EQ(model.texture, c.texture) << c.name;
        EXPECT_EQ(model.found, c.found) << c.name;
    }
    // Seven loads lead to three imports. "missing" never reaches the callback, because there is no
    // file to hand to it.
    EXPECT_EQ(imported, (std::vector<std::string>{"projects/OrlithHold/Models/both.gltf", "Models/packaged.gltf",
                                                  "Models/broken.gltf"}));
    EXPECT_EQ(CountContaining(log, "Orlith Hold: model 'missing' not found, drawing a placeholder"), 1u);
    EXPECT_EQ(CountContaining(log, "not found"), 1u);
}

// Every model the game ships imports through the engine's model importer and
// fits what it stands for.
TEST(GameModels, EveryShippedModelImportsAndFitsItsShape) {
    kavo::test::ScopedVfsRoot root(SourceRoot());
    const float inf = std::numeric_limits<float>::infinity();
    // Expected bounds (min, max); boxes are filled exactly.
    const std::map<std::string, std::pair<glm::vec3, glm::vec3>> exact = {
        {"platform_12x8", {{-6, -0.5f, -4}, {6, 0.5f, 4}}},
        {"platform_10x10", {{-5, -0.5f, -5}, {5, 0.5f, 5}}},
        {"platform_7.5x3", {{-3.75f, -0.5f, -1.5f}, {3.75f, 0.5f, 1.5f}}},
        {"cover_1x1.5x1", {{-0.5f, -0.75f, -0.5f}, {0.5f, 0.75f, 0.5f}}},
        {"cover_3x1x0.5", {{-1.5f, -0.5f, -0.25f}, {1.5f, 0.5f, 0.25f}}},
        {"pulse_wave", {{-1, 0, -1}, {1, 0.03f, 1}}},
        {"orlith_pad_3.5", {{-3.5f, 0, -3.5f}, {3.5f, 0.08f, 3.5f}}},
    };
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SourceRoot() + "/projects/OrlithHold/Models")) {
        // stem() cuts only the last extension, so platform_7.5x3.gltf keeps its decimal point.
        // Each entry is loaded as its stem plus .gltf, so every stem in the folder needs such a
        // file.
        const std::string name = entry.path().stem().string();
        const kavo::scene::ModelData model = kavo::scene::LoadModel("projects/OrlithHold/Models/" + name + ".gltf");
        ASSERT_TRUE(model.loaded) << name;
        // The bounds start inside out. The first vertex sets both, and a model without vertices
        // leaves lo above hi, which the check after the loops catches.
        glm::vec3 lo(inf);
        glm::vec3 hi(-inf);
        for (const kavo::scene::ModelMesh& mesh : model.meshes) {
            for (const auto& v : mesh.mesh.vertices) {
                lo = glm::min(lo, v.position);
                hi = glm::max(hi, v.position);
            }
        }
        ASSERT_LT(lo.x, hi.x) << name << " has no vertices";
        ++count;
        // A model that is not in the table only has to load and have some width along x.
        if (const auto it = exact.find(name); it != exact.end()) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(lo[k], it->second.first[k], 1e-4f) << name << " axis " << k;
                EXPECT_NEAR(hi[k], it->second.second[k], 1e-4f) << name << " axis " << k;
            }
        }
        if (name == "unit_body") {
            // Inside the unit's capsule: radius 0.4, 1.8 m tall, centred.
            EXPECT_GE(lo.y, -0.9f - 1e-4f);
            EXPECT_LE(hi.y, 0.9f);
            // The largest of the four is the furthest reach along x or z. It bounds each axis, not
            // the diagonal.
            EXPECT_LE(std::max({-lo.x, hi.x, -lo.z, hi.z}), 0.4f + 1e-4f);
        }
        if (name == "unit_head") {
            // Between the body's shoulders and the capsule's top when raised 0.55 m.
            EXPECT_LE(hi.y + 0.55f, 0.9f + 1e-4f);
            EXPECT_LE(std::max({-lo.x, hi.x, -lo.z, hi.z}), 0.3f);
        }
        if (name == "spire_frame") {
            // Room for a 1.5 m wide column up to 0.35 + 7.9 m.
            EXPECT_GE(hi.y, 8.25f);
        }
    }
    // A lower bound lets models be added without touching the test, and stops an empty folder from
    // passing with nothing checked.
    EXPECT_GE(count, 23u);
}

}  // namespace
}  // namespace orlith
