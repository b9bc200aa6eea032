/*
 * Builds a small arena into an ECS world and checks the sun, boxes, orliths, spires and dressing
 * that come out. Sizes and names in the ArenaDef become model names, GameModels turns these into
 * mesh slots, and BuildArenaScenery returns the entity ids in the order of the definition. One
 * test provides a file for each model name the arena needs; the other provides none, so the
 * fallback meshes and the warnings show. The fixture owns the temporary folder, the file system
 * root and the list of imports that both tests rely on.
 */
#include "projects/OrlithHold/Source/presentation/scenery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <glm/gtc/constants.hpp>

#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "projects/OrlithHold/Source/presentation/game_models.h"
#include "projects/OrlithHold/Source/rules/arena_def.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"

namespace orlith {
namespace {

using kavo::core::MaterialParams;
using kavo::core::MeshComponent;

const glm::vec3 kAmber(1.0f, 0.5f, 0.1f);
const glm::vec3 kAzure(0.1f, 0.4f, 1.0f);

// Team 0 lies at negative z and team 1 at positive z, so pieces that face the middle must be
// turned in opposite directions.
ArenaDef SmallArena() {
    ArenaDef arena;
    arena.teams[0].name = "Amber";
    arena.teams[0].color = kAmber;
    arena.teams[0].spire = {0.0f, 0.0f, -20.0f};
    arena.teams[1].name = "Azure";
    arena.teams[1].color = kAzure;
    arena.teams[1].spire = {0.0f, 0.0f, 20.0f};
    // The two bases have the same size and therefore share one model name. The third platform
    // contains a team's name, but not at the start.
    arena.platforms = {{"AmberBase", {0, -0.5f, -16}, {12, 1, 8}},
                       {"AzureBase", {0, -0.5f, 16}, {12, 1, 8}},
                       {"BaseAzure", {5, -0.5f, 0}, {2.5f, 1, 4}}};
    arena.cover = {{"Pillar", {1, 0.75f, 1}, {1, 1.5f, 1}}};
    // The last value is the pad's radius and goes into the model name: 3.5 asks for orlith_pad_3.5
    // and 3.0 for orlith_pad_3.
    arena.orliths = {{"Heart", {0, 0, 0}, 3.5f}, {"West", {-9, 0.3f, 0}, 3.0f}};
    // After the position come the yaw in degrees, the scale and the team whose colour is used.
    // Team 0 makes the banner amber, while 255 matches neither team and leaves the rubble white.
    arena.dressing = {{"banner", {-5, 0, -20}, 90.0f, 1.0f, 0}, {"rubble", {2, 0, 2}, 0.0f, 0.8f, 255}};
    return arena;
}

// Turns (0, 0, 1) by the entity's rotation.
glm::vec3 Facing(const kavo::core::World& world, kavo::EntityID id) {
    return world.GetComponent<kavo::Transform>(id)->rotation * glm::vec3(0.0f, 0.0f, 1.0f);
}

// Compares with a tolerance, since turned and normalised vectors carry rounding errors.
void ExpectNear(const glm::vec3& a, const glm::vec3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

TEST(PlatformColour, BasesAreTintedTowardTheTeamTheirNameBeginsWith) {
    ArenaDef arena = SmallArena();
    const glm::vec4 white(1.0f);
    // Each channel is 0.78 + 0.22 x the team's channel, so a green of 0.5 becomes 0.89. A base
    // stays light and only leans toward its team.
    const glm::vec4 amber(glm::vec3(0.78f) + 0.22f * kAmber, 1.0f);
    const glm::vec4 azure(glm::vec3(0.78f) + 0.22f * kAzure, 1.0f);
    const struct {
        const char* name;
        glm::vec4 colour;
    } cases[] = {{"AmberBase", amber}, {"AzureBase", azure}, {"BaseAzure", white},
                 {"AzureCauseway", white}, {"AzureNorthBase", azure}, {"HeartRuin", white}};
    for (const auto& c : cases) {
        EXPECT_EQ(PlatformColour(arena, c.name), c.colour) << c.name;
    }
    // Team 1 is tested last and wins when both names match.
    arena.teams[1].name = "Amb";
    EXPECT_EQ(PlatformColour(arena, "AmberBase"), glm::vec4(glm::vec3(0.78f) + 0.22f * kAzure, 1.0f));
}

class SceneryTest : public ::testing::Test {
protected:
    // Model files for every name in `names`, in the source tree's folder.
    void ShipModels(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            const std::filesystem::path file = dir.Path() / "projects/OrlithHold/Models" / (name + ".gltf");
            std::filesystem::create_directories(file.parent_path());
            // The file only has to exist. The importer used in this fixture never reads it.
            std::ofstream(file) << "{}";
        }
    }
    // Imported models take slots from 20 upward and texture 7.
    GameModels Models() {
        // The callback keeps a pointer to the fixture, so the GameModels must not outlive the test
        // that made it. The path is added before the slot is computed, so the first import gets 19
        // + 1 = 20.
        return GameModels([this](const std::string& path) {
            imports.push_back(path);
            return ModelRef{static_cast<std::uint32_t>(19 + imports.size()), 7, true};
        });
    }

    kavo::test::TempDir dir;
    // Built from the folder's path, so it must stay declared after dir. It is also destroyed
    // first, while the folder still exists.
    kavo::test::ScopedVfsRoot root{dir.Str()};
    kavo::core::World world;
    std::vector<std::string> imports;
};

TEST_F(SceneryTest, TheArenaIsBuiltFromItsModelsInOrder) {
    ShipModels({"platform_12x8", "platform_2.5x4", "cover_1x1.5x1", "orlith_pad_3.5", "orlith_pad_3.5_glow",
                "orlith_pad_3", "orlith_pad_3_glow", "orlith_pedestal", "orlith_crystal", "spire_frame", "banner",
                "rubble"});
    const ArenaDef arena = SmallArena();
    GameModels models = Models();
    kavo::test::LogCapture log;
    const Scenery scenery = BuildArenaScenery(world, arena, models);
    // Shows that the list above covers each model the build asked for.
    EXPECT_FALSE(log.Contains("not found"));

    const auto* sun = world.GetComponent<kavo::core::DirectionalLight>(scenery.sun);
    ASSERT_NE(sun, nullptr);
    ExpectNear(sun->direction, glm::normalize(glm::vec3(0.45f, 0.62f, -0.4f)), "sun direction");
    EXPECT_EQ(sun->color, glm::vec3(1.0f, 0.9f, 0.76f));
    EXPECT_FLOAT_EQ(sun->intensity, 2.2f);
    EXPECT_TRUE(sun->castShadows);
    EXPECT_NE(world.GetComponent<kavo::core::Transient>(scenery.sun), nullptr);

    // Three platforms and then one cover box, in the order of the definition.
    ASSERT_EQ(scenery.boxes.size(), 4u);
    // The two bases share platform_12x8: one import, the second turned half round.
    const struct {
        // Slots count up in import order, so 20, 21 and 22 also show that the boxes are loaded
        // before the orliths, spires and dressing.
        std::uint32_t slot;
        glm::vec3 facing;
    } boxes[] = {{20, {0, 0, 1}}, {20, {0, 0, -1}}, {21, {0, 0, 1}}, {22, {0, 0, 1}}};
    for (std::size_t i = 0; i < 4; ++i) {
        const kavo::EntityID id = scenery.boxes[i];
        EXPECT_EQ(world.GetComponent<MeshComponent>(id)->meshID, boxes[i].slot) << i;
        EXPECT_TRUE(world.GetComponent<MeshComponent>(id)->visible);
        ExpectNear(Facing(world, id), boxes[i].facing, "box facing");
        // The model already has the box's size, so it is not scaled. Using the size as the scale
        // is for the grey placeholder alone.
        EXPECT_EQ(world.GetComponent<kavo::Transform>(id)->scale, glm::vec3(1.0f));
        const MaterialParams* material = world.GetComponent<MaterialParams>(id);
        EXPECT_FLOAT_EQ(material->roughness, 0.85f);
        EXPECT_EQ(material->albedoMap, 7u);
        EXPECT_NE(world.GetComponent<kavo::core::Transient>(id), nullptr);
    }
    EXPECT_EQ(world.GetComponent<MaterialParams>(scenery.boxes[1])->baseColor,
              glm::vec4(glm::vec3(0.78f) + 0.22f * kAzure, 1.0f));
    EXPECT_EQ(world.GetComponent<MaterialParams>(scenery.boxes[2])->baseColor, glm::vec4(1.0f));

    ASSERT_EQ(scenery.orliths.size(), 2u);
    const OrlithVisual& heart = scenery.orliths[0];
    EXPECT_EQ(world.GetComponent<kavo::Transform>(heart.crystal)->position, glm::vec3(0.0f, 2.2f, 0.0f));
    EXPECT_EQ(world.GetComponent<MaterialParams>(heart.glow)->baseColor, glm::vec4(0.75f, 0.75f, 0.78f, 1.0f));
    EXPECT_EQ(world.GetComponent<MaterialParams>(heart.pad)->baseColor, glm::vec4(1.0f));
    // The pedestal and crystal are imported once for all orliths.
    EXPECT_EQ(world.GetComponent<MeshComponent>(scenery.orliths[1].pedestal)->meshID,
              world.GetComponent<MeshComponent>(heart.pedestal)->meshID);
    // The two pads differ in radius, so each has a model of its own.
    EXPECT_NE(world.GetComponent<MeshComponent>(scenery.orliths[1].pad)->meshID,
              world.GetComponent<MeshComponent>(heart.pad)->meshID);

    for (int team = 0; team < 2; ++team) {
        const SpireVisual& spire = scenery.spires[static_cast<std::size_t>(team)];
        // Each frame faces the middle of the arena: team 0 stands at z = -20 and looks along +z,
        // team 1 the other way.
        ExpectNear(Facing(world, spire.frame), team == 0 ? glm::vec3(0, 0, 1) : glm::vec3(0, 0, -1), "frame");
        // The column uses mesh slot 3 even though the model files are there. It starts almost flat
        // at 0.01.
        EXPECT_EQ(world.GetComponent<MeshComponent>(spire.column)->meshID, 3u);
        EXPECT_EQ(world.GetComponent<kavo::Transform>(spire.column)->scale, glm::vec3(1.5f, 0.01f, 1.5f));
        const glm::vec3 colour = team == 0 ? kAmber : kAzure;
        EXPECT_EQ(world.GetComponent<MaterialParams>(spire.column)->emissive, 2.0f * colour);
    }

    ASSERT_EQ(scenery.dressing.size(), 2u);
    // A yaw of 90 degrees faces +x.
    ExpectNear(Facing(world, scenery.dressing[0]), {1, 0, 0}, "banner");
    EXPECT_EQ(world.GetComponent<MaterialParams>(scenery.dressing[0])->baseColor, glm::vec4(kAmber, 1.0f));
    EXPECT_EQ(world.GetComponent<kavo::Transform>(scenery.dressing[1])->scale, glm::vec3(0.8f));
    EXPECT_EQ(world.GetComponent<MaterialParams>(scenery.dressing[1])->baseColor, glm::vec4(1.0f));
}

TEST_F(SceneryTest, WithoutModelsTheArenaIsGreyBoxesAndBuiltInMeshesWithOneWarningPerName) {
    const ArenaDef arena = SmallArena();
    GameModels models = Models();
    kavo::test::LogCapture log;
    const Scenery scenery = BuildArenaScenery(world, arena, models);
    // A file is looked for before the importer is called, so missing models cause no import at
    // all.
    EXPECT_TRUE(imports.empty());

    // Pointers into the arena, in the order the boxes are expected: platforms first, then cover.
    const std::vector<const ArenaBox*> boxes = {&arena.platforms[0], &arena.platforms[1], &arena.platforms[2],
                                                &arena.cover[0]};
    ASSERT_EQ(scenery.boxes.size(), boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const kavo::EntityID id = scenery.boxes[i];
        EXPECT_EQ(world.GetComponent<MeshComponent>(id)->meshID, 0u);
        EXPECT_EQ(world.GetComponent<kavo::Transform>(id)->position, boxes[i]->center);
        // Mesh slot 0 takes the box's size as its scale, so a missing model still fills the space
        // of its box: 12 x 1 x 8 for a base.
        EXPECT_EQ(world.GetComponent<kavo::Transform>(id)->scale, boxes[i]->size);
        // Untinted, even for a team's base, and never turned.
        EXPECT_EQ(world.GetComponent<MaterialParams>(id)->baseColor, glm::vec4(0.46f, 0.45f, 0.43f, 1.0f));
        ExpectNear(Facing(world, id), {0, 0, 1}, "placeholder");
    }
    for (const OrlithVisual& orlith : scenery.orliths) {
        EXPECT_EQ(world.GetComponent<MeshComponent>(orlith.pad)->meshID, 3u);
        EXPECT_EQ(world.GetComponent<MeshComponent>(orlith.glow)->meshID, 3u);
        EXPECT_EQ(world.GetComponent<MeshComponent>(orlith.pedestal)->meshID, 3u);
        // The crystal falls back to slot 2 while the other three pieces use slot 3, since each
        // caller names its own fallback.
        EXPECT_EQ(world.GetComponent<MeshComponent>(orlith.crystal)->meshID, 2u);
    }

    std::vector<std::string> warned;
    for (const auto& line : log.Lines()) {
        if (line.message.find("not found, drawing a placeholder") != std::string::npos) {
            warned.push_back(line.message);
        }
    }
    const std::vector<std::string> names = {"platform_12x8", "platform_2.5x4", "cover_1x1.5x1", "orlith_pedestal",
                                            "orlith_crystal", "orlith_pad_3.5", "orlith_pad_3.5_glow", "orlith_pad_3",
                                            "orlith_pad_3_glow", "spire_frame", "banner", "rubble"};
    // Twelve different names and twelve warnings, each name found below, so each is warned about
    // exactly once. That holds although both bases ask for platform_12x8 and both orliths need the
    // pedestal and crystal. The order of the warnings is left open.
    ASSERT_EQ(warned.size(), names.size());
    for (const std::string& name : names) {
        EXPECT_NE(std::find(warned.begin(), warned.end(),
                            "Orlith Hold: model '" + name + "' not found, drawing a placeholder"),
                  warned.end())
            << name;
    }
}

}  // namespace
}  // namespace orlith
