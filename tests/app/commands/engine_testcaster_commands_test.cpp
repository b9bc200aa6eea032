// The test-caster commands: the cube, the caster list and the material
// setters with their order of checks, headless and with a renderer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/format.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "engine/rhi/renderer.h"
#include "tests/app/headless_engine.h"
#include "tests/common/child_run.h"
#include "tests/common/image_compare.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::app {
namespace {

using test_support::ExpectReplies;
using test_support::HeadlessEngine;
using test_support::InHeadlessChild;
using test_support::ReplyCase;

// Every live entity holding a MeshComponent, in slot order.
std::vector<EntityID> Casters(core::World& world) {
    // The id is rebuilt from the slot index and the slot's current generation, so it names the
    // entity living there now and not an earlier one that used the same index.
    std::vector<EntityID> ids;
    const auto& slots = world.GetSlots();
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
        const EntityID id{i, slots[i].generation};
        // alive is tested first, so the component lookup is reached only for slots in use. The
        // r.vsm.testcaster cube also holds a MeshComponent and is therefore returned along with
        // the entities from r.vsm.testcaster.add.
        if (slots[i].alive && world.HasComponent<core::MeshComponent>(id)) {
            ids.push_back(id);
        }
    }
    return ids;
}

// The setters whose table column needs a renderer.
const char* const kRendererSetters[] = {"hairgradient", "grassgradient", "albedotex",    "emissivetex",  "normaltex",
                                        "ormtex",       "heighttex",     "detailnormal", "detailalbedo", "aotex",
                                        "detailrough",  "layerblend",    "loadtex"};

// Goes from the single cube to the list that r.vsm.testcaster.add grows. The lines run in one
// engine and build on each other, so moving one changes the counts and replies that follow.
TEST(EngineTestCasterCommandsTest, CubeAndCasterListHeadless) {
    InHeadlessChild([](HeadlessEngine& engine) {
        core::World& world = *engine.Get().GetWorld();
        // The second spawn has to replace the first cube, and the three refused positions at the
        // end have to leave that second cube alone. The value 1e39 is refused because it is beyond
        // the float range, which ends near 3.4e38.
        ExpectReplies({
            {"r.vsm.testcaster", "r.vsm.testcaster off"},
            {"r.vsm.testcaster 1 2 3", "r.vsm.testcaster spawned at (1.00, 2.00, 3.00)"},
            {"r.vsm.testcaster 4 5 6", "r.vsm.testcaster spawned at (4.00, 5.00, 6.00)"},
            // The cube is no caster, and the setters say so while it stands.
            {"r.vsm.testcaster.hair 2",
             "r.vsm.testcaster.hair: no caster to set (the r.vsm.testcaster cube takes no material; add one with "
             "r.vsm.testcaster.add)"},
            {"r.vsm.testcaster.basecolor 1 0 0",
             "r.vsm.testcaster.basecolor: no caster to set (the r.vsm.testcaster cube takes no material; add one with "
             "r.vsm.testcaster.add)"},
            // A position that is no whole finite number changes nothing.
            {"r.vsm.testcaster nan 0 0", "usage: r.vsm.testcaster <x> <y> <z> | off"},
            {"r.vsm.testcaster 1 2 3x", "usage: r.vsm.testcaster <x> <y> <z> | off"},
            {"r.vsm.testcaster 1 1e39 3", "usage: r.vsm.testcaster <x> <y> <z> | off"},
        });
        ASSERT_EQ(Casters(world).size(), 1u);  // one cube
        const EntityID cube = Casters(world)[0];
        // Exact comparison works here because 4, 5 and 6 have exact float values. It also shows
        // that the refused lines did not move the cube.
        EXPECT_EQ(world.GetComponent<Transform>(cube)->position, glm::vec3(4.0f, 5.0f, 6.0f));
        EXPECT_FALSE(world.HasComponent<core::MaterialParams>(cube));
        // With the cube gone, the same setter drops the hint in parentheses, so the longer reply
        // depends on a standing cube and not just on an empty caster list.
        ExpectReplies({{"r.vsm.testcaster off", "r.vsm.testcaster off"},
                       {"r.vsm.testcaster.hair 2", "r.vsm.testcaster.hair: no caster to set"}});
        ExpectReplies({{"r.vsm.testcaster 4 5 6", "r.vsm.testcaster spawned at (4.00, 5.00, 6.00)"}});
        // Two coordinates instead of three: the reply is the usage text, yet the cube is gone
        // afterwards. The three-word lines with a bad number above left it standing.
        ExpectReplies({{"r.vsm.testcaster 1 2", "usage: r.vsm.testcaster <x> <y> <z> | off"}});
        EXPECT_TRUE(Casters(world).empty());  // removed before the arguments were looked at

        // Without arguments the command clears. A mesh id outside the range is pulled to its edge:
        // 700 becomes 568 and -3 becomes 0. An id that is not a whole number or does not fit, such
        // as 2.5 or 99999999999, is refused, and the total stays at 3 until the last line makes it
        // 4.
        ExpectReplies({
            {"r.vsm.testcaster.add", "r.vsm.testcaster.add cleared (0 removed)"},
            {"r.vsm.testcaster.add 1 2", "usage: r.vsm.testcaster.add <x> <y> <z> [meshID=0] | clear"},
            {"r.vsm.testcaster.add 0 0 0 700", "r.vsm.testcaster.add (0.00, 0.00, 0.00) mesh=568 (total casters = 1)"},
            {"r.vsm.testcaster.add 0 0 0 -3 2", "r.vsm.testcaster.add (0.00, 0.00, 0.00) mesh=0 (total casters = 2)"},
            {"r.vsm.testcaster.add 0 0 0 5 -1 7", "r.vsm.testcaster.add (0.00, 0.00, 0.00) mesh=5 (total casters = 3)"},
            // Words that are no whole number spawn nothing.
            {"r.vsm.testcaster.add 1.5 -2 x 9 1 -2 3", "usage: r.vsm.testcaster.add <x> <y> <z> [meshID=0] | clear"},
            {"r.vsm.testcaster.add 0 0 0 2.5", "usage: r.vsm.testcaster.add <x> <y> <z> [meshID=0] | clear"},
            {"r.vsm.testcaster.add 0 0 0 99999999999", "usage: r.vsm.testcaster.add <x> <y> <z> [meshID=0] | clear"},
            {"r.vsm.testcaster.add 0 0 0 1 nan", "usage: r.vsm.testcaster.add <x> <y> <z> [meshID=0] | clear"},
            {"r.vsm.testcaster.add 0 0 0 1 1 1 inf", "usage: r.vsm.testcaster.add <x> <y> <z> [meshID=0] | clear"},
            {"r.vsm.testcaster.add 1.5 -2 0 9 1 -2 3",
             "r.vsm.testcaster.add (1.50, -2.00, 0.00) mesh=9 (total casters = 4)"},
        });
        // The cube was removed earlier, so these are just the four accepted adds. The tables below
        // are matched by index and rely on slot order being the order of spawning.
        const std::vector<EntityID> casters = Casters(world);
        ASSERT_EQ(casters.size(), 4u);
        // One number after the mesh id scales all axes, so 2 gives (2, 2, 2). The pair -1 7 ends
        // at scale 1. Three numbers are taken per axis with the sign kept, so 1 -2 3 stays (1, -2,
        // 3).
        const glm::vec3 scales[] = {glm::vec3(1.0f), glm::vec3(2.0f), glm::vec3(1.0f), glm::vec3(1.0f, -2.0f, 3.0f)};
        const std::uint32_t meshes[] = {568, 0, 5, 9};
        for (std::size_t i = 0; i < casters.size(); ++i) {
            const Transform& t = *world.GetComponent<Transform>(casters[i]);
            const core::MeshComponent& m = *world.GetComponent<core::MeshComponent>(casters[i]);
            EXPECT_EQ(t.scale, scales[i]) << i;
            // The quaternion is written with w first, so this is the identity: a spawned caster is
            // not rotated.
            EXPECT_EQ(t.rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f)) << i;
            EXPECT_EQ(m.meshID, meshes[i]) << i;
            EXPECT_EQ(m.materialID, 0u);
            EXPECT_TRUE(m.visible && m.useLightmap) << i;
        }
        // One of them destroyed by other means stays listed but is not counted.
        ASSERT_EQ(HeadlessEngine::Run("destroy_entity " + std::to_string(casters[1].index)), "Entity destroyed");
        // Four were listed and one was destroyed, so the first clear reports 3. The second finds
        // nothing left to remove.
        ExpectReplies({{"r.vsm.testcaster.add clear", "r.vsm.testcaster.add cleared (3 removed)"},
                       {"r.vsm.testcaster.add clear", "r.vsm.testcaster.add cleared (0 removed)"}});
        EXPECT_TRUE(Casters(world).empty());
    });
}

// Covers the setters that work without a renderer, then the refusal of those that need one, and
// last the replies once the caster has died. One caster serves throughout, and its material
// carries over from step to step.
TEST(EngineTestCasterCommandsTest, MaterialSettersHeadless) {
    InHeadlessChild([](HeadlessEngine& engine) {
        core::World& world = *engine.Get().GetWorld();
        ExpectReplies(
            {{"r.vsm.testcaster.add 0 0 0", "r.vsm.testcaster.add (0.00, 0.00, 0.00) mesh=0 (total casters = 1)"}});
        const EntityID caster = Casters(world).back();
        // A fresh caster carries no material record. The accepted setters further down are what
        // bring it into being, which lets the next block prove that a refused line does not create
        // one.
        EXPECT_FALSE(world.HasComponent<core::MaterialParams>(caster));

        // Each line is one argument short of its minimum. For mat that minimum is the three colour
        // values, as the words in square brackets may be left out.
        ExpectReplies({
            {"r.vsm.testcaster.mat 1 0",
             "usage: r.vsm.testcaster.mat <r> <g> <b> [transmission] [metallic] [roughness]"},
            {"r.vsm.testcaster.emissive 1", "usage: r.vsm.testcaster.emissive <r> <g> <b>"},
            {"r.vsm.testcaster.hair", "usage: r.vsm.testcaster.hair <exponent>"},
            {"r.vsm.testcaster.basecolor 1 1", "usage: r.vsm.testcaster.basecolor <r> <g> <b>"},
            {"r.vsm.testcaster.uvtransform 1 1 0", "usage: r.vsm.testcaster.uvtransform <sU> <sV> <oU> <oV> [rotDeg]"},
            {"r.vsm.testcaster.triplanar", "usage: r.vsm.testcaster.triplanar <worldScale|0> [sharpness]"},
        });
        EXPECT_FALSE(world.HasComponent<core::MaterialParams>(caster));  // refusals change nothing

        // Emissive and base colour keep values outside 0 to 1, while the hair exponent and the
        // sharpness are raised to 0 when negative. The reply is rounded for display: 3.25 prints
        // as 3.2. The last triplanar line gives no sharpness and still reports 0.0.
        ExpectReplies({
            {"r.vsm.testcaster.emissive 2 -1 30", "r.vsm.testcaster.emissive (2.00, -1.00, 30.00)"},
            {"r.vsm.testcaster.basecolor 2 0.5 -1", "r.vsm.testcaster.basecolor (2.00, 0.50, -1.00)"},
            {"r.vsm.testcaster.hair -2", "r.vsm.testcaster.hair = 0.0"},
            {"r.vsm.testcaster.hair 3.25", "r.vsm.testcaster.hair = 3.2"},
            {"r.vsm.testcaster.uvtransform 2 2 0 0 90",
             "r.vsm.testcaster.uvtransform = scale(2.00, 2.00) offset(0.00, 0.00) rot 90.0 deg"},
            {"r.vsm.testcaster.triplanar 0 5", "r.vsm.testcaster.triplanar = 0.00 (off) (sharpness 5.0)"},
            {"r.vsm.testcaster.triplanar 2 -1", "r.vsm.testcaster.triplanar = 2.00 (sharpness 0.0)"},
            {"r.vsm.testcaster.triplanar 0.5", "r.vsm.testcaster.triplanar = 0.50 (sharpness 0.0)"},
        });
        // A word that is no whole finite number gets the usage reply and leaves
        // the material exactly as it was.
        const core::MaterialParams before = *world.GetComponent<core::MaterialParams>(caster);
        // Several lines start with good values and fail on a later word, such as triplanar 1 inf.
        // They would expose a setter that writes each value as it reads it instead of checking all
        // of them first.
        ExpectReplies({
            {"r.vsm.testcaster.triplanar nan inf", "usage: r.vsm.testcaster.triplanar <worldScale|0> [sharpness]"},
            {"r.vsm.testcaster.triplanar 1 inf", "usage: r.vsm.testcaster.triplanar <worldScale|0> [sharpness]"},
            {"r.vsm.testcaster.emissive 1 x 1", "usage: r.vsm.testcaster.emissive <r> <g> <b>"},
            {"r.vsm.testcaster.hair 1e39", "usage: r.vsm.testcaster.hair <exponent>"},
            {"r.vsm.testcaster.basecolor 1 1 nan", "usage: r.vsm.testcaster.basecolor <r> <g> <b>"},
            {"r.vsm.testcaster.uvtransform 1 1 0 0 -inf",
             "usage: r.vsm.testcaster.uvtransform <sU> <sV> <oU> <oV> [rotDeg]"},
            {"r.vsm.testcaster.mat 1 0 0 0.5x",
             "usage: r.vsm.testcaster.mat <r> <g> <b> [transmission] [metallic] [roughness]"},
        });
        // Comparing the whole record byte by byte covers every field, so a field added to
        // MaterialParams later is checked without touching this line.
        EXPECT_EQ(std::memcmp(world.GetComponent<core::MaterialParams>(caster), &before, sizeof before), 0);
        core::MaterialParams* m = world.GetComponent<core::MaterialParams>(caster);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->emissive, glm::vec3(2.0f, -1.0f, 30.0f));
        // The command takes three values, and the fourth component stays at 1.
        EXPECT_EQ(m->baseColor, glm::vec4(2.0f, 0.5f, -1.0f, 1.0f));
        // The full value is stored; only the reply was rounded to 3.2.
        EXPECT_EQ(m->hair, 3.25f);
        // The command takes degrees and the field holds radians: 90 degrees is pi/2, about 1.5708.
        // The tolerance absorbs the rounding of the conversion.
        EXPECT_NEAR(m->uvRotation, 1.5708f, 1e-4f);
        EXPECT_EQ(m->uvScale, glm::vec2(2.0f));
        EXPECT_EQ(m->triplanarScale, 0.5f);
        EXPECT_EQ(m->triplanarSharpness, 0.0f);

        // The whole record is replaced: textures and emissive go back to their defaults.
        m->albedoMap = 7;
        // This field and albedoMap are written straight into the component, because the texture
        // setters answer "no renderer" in this engine. Both differ from what mat sets, so a mat
        // that changed only its own fields would fail the comparison below.
        m->detailTiling = 3.0f;
        ExpectReplies(
            {{"r.vsm.testcaster.mat 1 0 0 2 -1", "r.vsm.testcaster.mat baseColor=(1.00,0.00,0.00) transmission=1.00"}});
        // The component is looked up again after the command, so the check does not depend on the
        // old pointer still being good once the record was replaced.
        m = world.GetComponent<core::MaterialParams>(caster);
        // Starts from a default record and changes only what mat was given. Transmission 2 is
        // limited to 1, and metallic -1 has to end at the default value, as does the roughness
        // that was left out.
        core::MaterialParams expected;
        expected.baseColor = {1.0f, 0.0f, 0.0f, 1.0f};
        expected.transmission = 1.0f;
        EXPECT_EQ(std::memcmp(m, &expected, sizeof expected), 0);
        ExpectReplies({{"r.vsm.testcaster.mat 0.2 0.4 0.6 0.5 2 0.25",
                        "r.vsm.testcaster.mat baseColor=(0.20,0.40,0.60) transmission=0.50"}});
        m = world.GetComponent<core::MaterialParams>(caster);
        // The reply shows neither metallic nor roughness, so the fields are read directly.
        // Metallic 2 is limited to 1, while roughness 0.25 is in range and kept.
        EXPECT_EQ(m->metallic, 1.0f);
        EXPECT_EQ(m->roughness, 0.25f);

        // Headless, every setter that needs the renderer says so, even with a caster.
        for (const char* setter : kRendererSetters) {
            // Each setter runs with and without an argument. Both give the same reply, so the
            // renderer is checked before the argument count.
            const std::string name = std::string("r.vsm.testcaster.") + setter;
            EXPECT_EQ(HeadlessEngine::Run(name + " 1"), "no renderer") << name;
            EXPECT_EQ(HeadlessEngine::Run(name), "no renderer") << name;
        }

        // A dead last caster is reported until the list is cleared or grows.
        ASSERT_EQ(HeadlessEngine::Run("destroy_entity " + std::to_string(caster.index)), "Entity destroyed");
        // Shows the order of checks on a dead caster. A setter that works headless looks at its
        // argument count and then at the caster, while a texture setter stops at the missing
        // renderer before either. After the clear the list is empty, so the reply changes from
        // "not alive" to "no caster to set".
        ExpectReplies({
            {"r.vsm.testcaster.hair 1", "r.vsm.testcaster.hair: last caster not alive"},
            {"r.vsm.testcaster.hair", "usage: r.vsm.testcaster.hair <exponent>"},  // the count comes first
            {"r.vsm.testcaster.albedotex 1", "no renderer"},
            {"r.vsm.testcaster.add clear", "r.vsm.testcaster.add cleared (0 removed)"},
            {"r.vsm.testcaster.mat 1 1 1", "r.vsm.testcaster.mat: no caster to set"},
        });
    });
}

// A windowed engine under Xvfb with lavapipe, so the texture setters run.
TEST(EngineTestCasterCommandsTest, TextureSettersWithARenderer) {
    // The test runs twice. The parent makes sure of a display, starts this same test in a child
    // working in a temporary folder, judges the result and returns. Only the child goes on to the
    // engine code below.
    if (!test::IsChildRun()) {
        ASSERT_TRUE(test::XvfbDisplay::Ensure());
        test::TempDir dir;
        const test::ProcessResult r = test::RunCurrentTestInCopy(dir.Path(), {test::kValidationLayerEnv});
        std::string out = r.out;
        // The child's own gtest summary is renamed so that, when printed with a failure, it cannot
        // be taken for the parent's. The 12 is the length of the marker. The replacement is in
        // lower case and does not match the search, so searching on from the same position ends.
        for (std::size_t at = out.find("[  PASSED  ]"); at != std::string::npos; at = out.find("[  PASSED  ]", at)) {
            out.replace(at, 12, "[  child passed  ]");
        }
        EXPECT_EQ(r.exitCode, 0) << out << r.err;
        // The log is read after the child has ended and while dir still exists, since the folder
        // belongs to that object.
        test::ExpectValidationClean(test::ReadTestFile(dir.Path() / "Saved" / "Logs" / "Engine.log"));
        return;
    }
    std::vector<std::string> args = {"KavoEngine"};
    // argv points into the strings held by args, so args must stay alive and unchanged while these
    // pointers are in use.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    Engine engine;
    ASSERT_TRUE(engine.Initialize(static_cast<int>(argv.size()), argv.data()));
    const rhi::Renderer* renderer = engine.GetRenderer();
    ASSERT_NE(renderer, nullptr);
    core::World& world = *engine.GetWorld();
    const auto checker = static_cast<std::uint32_t>(renderer->textureTable->Builtins().ptCheckerTextureId);
    const auto normal = static_cast<std::uint32_t>(renderer->textureTable->Builtins().ptNormalMapTextureId);
    const auto orm = static_cast<std::uint32_t>(renderer->textureTable->Builtins().ptOrmTextureId);
    const auto height = static_cast<std::uint32_t>(renderer->textureTable->Builtins().parallaxHeightTextureId);
    const auto hair = static_cast<std::uint32_t>(renderer->textureTable->Builtins().hairGradientTextureId);
    const auto grass = static_cast<std::uint32_t>(renderer->textureTable->Builtins().grassGradientTextureId);
    // In the map fields 0 means no texture. A built-in with id 0 would make the "on" and "off"
    // steps below look the same.
    for (const std::uint32_t id : {checker, normal, orm, height, hair, grass}) {
        ASSERT_GT(id, 0u);
    }
    // With a renderer present the setter gets past that check and reports the empty caster list,
    // where the headless engine stopped at "no renderer".
    EXPECT_EQ(HeadlessEngine::Run("r.vsm.testcaster.albedotex 1"), "r.vsm.testcaster.albedotex: no caster to set");
    EXPECT_EQ(HeadlessEngine::Run("r.vsm.testcaster.add 0 1 0"),
              "r.vsm.testcaster.add (0.00, 1.00, 0.00) mesh=0 (total casters = 1)");
    const EntityID caster = Casters(world).back();
    // Looks the component up on each call and returns a copy, so every check sees the state after
    // the latest command.
    const auto material = [&] { return *world.GetComponent<core::MaterialParams>(caster); };

    // One console line, its exact reply and the one material field to check afterwards. A null
    // field means that only the reply is compared.
    struct Step {
        std::string line;
        std::string reply;
        std::uint32_t core::MaterialParams::*field;
        std::uint32_t value;
    };
    // The steps share one material, so their order matters. Only the exact word 0 switches
    // albedotex off; 00 and off both select the checker. The hair and grass gradients use the same
    // albedoMap field. Switching a height or detail map off also resets its numbers: heighttex 0 5
    // reports scale 0.00, and detailalbedo 0 3 reports tiling 8.0. A fade needs both distances, so
    // a lone 10 gives 0.0-0.0.
    const Step steps[] = {
        {"r.vsm.testcaster.albedotex", "usage: r.vsm.testcaster.albedotex <0|1>", nullptr, 0},
        {"r.vsm.testcaster.albedotex 1", "r.vsm.testcaster.albedotex = checker", &core::MaterialParams::albedoMap,
         checker},
        {"r.vsm.testcaster.albedotex 0", "r.vsm.testcaster.albedotex = none", &core::MaterialParams::albedoMap, 0},
        {"r.vsm.testcaster.albedotex 00", "r.vsm.testcaster.albedotex = checker", &core::MaterialParams::albedoMap,
         checker},
        {"r.vsm.testcaster.albedotex 0", "r.vsm.testcaster.albedotex = none", &core::MaterialParams::albedoMap, 0},
        {"r.vsm.testcaster.albedotex off", "r.vsm.testcaster.albedotex = checker", &core::MaterialParams::albedoMap,
         checker},
        {"r.vsm.testcaster.hairgradient 1", "r.vsm.testcaster.hairgradient = on", &core::MaterialParams::albedoMap,
         hair},
        {"r.vsm.testcaster.albedotex 0", "r.vsm.testcaster.albedotex = none", &core::MaterialParams::albedoMap, 0},
        {"r.vsm.testcaster.grassgradient 1", "r.vsm.testcaster.grassgradient = on", &core::MaterialParams::albedoMap,
         grass},
        {"r.vsm.testcaster.grassgradient 0", "r.vsm.testcaster.grassgradient = off", &core::MaterialParams::albedoMap,
         0},
        {"r.vsm.testcaster.emissivetex 1", "r.vsm.testcaster.emissivetex = checker", &core::MaterialParams::emissiveMap,
         checker},
        {"r.vsm.testcaster.normaltex 1", "r.vsm.testcaster.normaltex = wavy", &core::MaterialParams::normalMap, normal},
        {"r.vsm.testcaster.normaltex 0", "r.vsm.testcaster.normaltex = none", &core::MaterialParams::normalMap, 0},
        {"r.vsm.testcaster.ormtex 1", "r.vsm.testcaster.ormtex = checker", &core::MaterialParams::ormMap, orm},
        {"r.vsm.testcaster.aotex 1", "r.vsm.testcaster.aotex = checker", &core::MaterialParams::aoMap, checker},
        {"r.vsm.testcaster.detailrough 1", "r.vsm.testcaster.detailrough = checker",
         &core::MaterialParams::detailRoughnessMap, checker},
        {"r.vsm.testcaster.detailrough 0", "r.vsm.testcaster.detailrough = none",
         &core::MaterialParams::detailRoughnessMap, 0},
        {"r.vsm.testcaster.heighttex 1", "r.vsm.testcaster.heighttex = domes (scale 0.20)",
         &core::MaterialParams::heightMap, height},
        {"r.vsm.testcaster.heighttex 0 5", "r.vsm.testcaster.heighttex = none (scale 0.00)",
         &core::MaterialParams::heightMap, 0},
        {"r.vsm.testcaster.heighttex 1 0.05", "r.vsm.testcaster.heighttex = domes (scale 0.05)",
         &core::MaterialParams::heightMap, height},
        {"r.vsm.testcaster.detailnormal 1 4 10 20", "r.vsm.testcaster.detailnormal = wavy (tiling 4.0, fade 10.0-20.0)",
         &core::MaterialParams::detailNormalMap, normal},
        {"r.vsm.testcaster.detailnormal 1 6 10", "r.vsm.testcaster.detailnormal = wavy (tiling 6.0, fade 0.0-0.0)",
         &core::MaterialParams::detailNormalMap, normal},
        {"r.vsm.testcaster.detailalbedo 1 4", "r.vsm.testcaster.detailalbedo = checker (tiling 4.0)",
         &core::MaterialParams::detailAlbedoMap, checker},
        {"r.vsm.testcaster.detailnormal 0", "r.vsm.testcaster.detailnormal = none (tiling 8.0, fade 0.0-0.0)",
         &core::MaterialParams::detailNormalMap, 0},
        {"r.vsm.testcaster.detailalbedo 0 3", "r.vsm.testcaster.detailalbedo = none (tiling 8.0)",
         &core::MaterialParams::detailAlbedoMap, 0},
        {"r.vsm.testcaster.layerblend 0.5", "r.vsm.testcaster.layerblend = 0.50", &core::MaterialParams::layerMap,
         checker},
        {"r.vsm.testcaster.heighttex 0", "r.vsm.testcaster.heighttex = none (scale 0.00)",
         &core::MaterialParams::heightMap, 0},
        {"r.vsm.testcaster.layerblend 0.25", "r.vsm.testcaster.layerblend = 0.25", &core::MaterialParams::heightMap,
         height},
        {"r.vsm.testcaster.layerblend -1", "r.vsm.testcaster.layerblend = 0.00", &core::MaterialParams::layerMap, 0},
        {"r.vsm.testcaster.layerblend 0", "r.vsm.testcaster.layerblend = 0.00", &core::MaterialParams::heightMap,
         height},  // the height map stays
    };
    // The last steps follow layerblend through the height map. heighttex 0 empties it, layerblend
    // 0.25 fills it in again, and a blend of 0 or less clears layerMap but leaves heightMap set.
    for (const Step& step : steps) {
        EXPECT_EQ(HeadlessEngine::Run(step.line), step.reply) << step.line;
        if (step.field != nullptr) {
            EXPECT_EQ(material().*step.field, step.value) << step.line;
        }
    }
    EXPECT_EQ(material().layerBlend, 0.0f);
    EXPECT_EQ(material().emissiveMap, checker);  // untouched by the others

    // Images loaded from files: the slot picks the field.
    test::RgbaImage image;
    image.width = 4;
    image.height = 4;
    // 4 by 4 pixels with 4 channels each make 64 bytes, all set to 200.
    image.pixels.assign(4 * 4 * 4, 200);
    // Named relative to the working directory (the child's folder), where
    // the engine's loose content lives.
    ASSERT_TRUE(test::WritePng(std::filesystem::current_path() / "probe.png", image));
    const std::string path = "probe.png";
    struct Load {
        std::string args;
        std::uint32_t core::MaterialParams::*field;
    };
    // A bare path goes to the albedo slot. The word roughness is echoed in the reply, but the
    // image still lands in albedoMap.
    const Load loads[] = {{path, &core::MaterialParams::albedoMap},
                          {"roughness " + path, &core::MaterialParams::albedoMap},
                          {"emissive " + path, &core::MaterialParams::emissiveMap},
                          {"normal " + path, &core::MaterialParams::normalMap},
                          {"orm " + path, &core::MaterialParams::ormMap}};
    for (const Load& load : loads) {
        const std::string reply = HeadlessEngine::Run("r.vsm.testcaster.loadtex " + load.args);
        // Works out the slot name the reply should show: albedo when only a path was given,
        // otherwise the first word of the arguments.
        const std::string slot = load.args == path ? "albedo" : load.args.substr(0, load.args.find(' '));
        const std::string prefix = "r.vsm.testcaster.loadtex: " + slot + " <- " + path + " (ID ";
        // rfind with position 0 tests whether the reply starts with the prefix. This must stop the
        // test on failure, because the next line cuts the id out from behind that prefix.
        ASSERT_EQ(reply.rfind(prefix, 0), 0u) << reply;
        const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(reply.substr(prefix.size())));
        // std::stoul stops at the first character that is not a digit, so the whole reply is
        // rebuilt to make sure that only the closing bracket follows the id.
        EXPECT_EQ(reply, prefix + std::to_string(id) + ")");
        EXPECT_GT(id, 0u);
        EXPECT_EQ(material().*load.field, id) << load.args;
        // Normal and ORM maps hold data and load linear; every other slot as sRGB.
        ASSERT_LT(id, renderer->textureTable->Entries().size());
        ASSERT_NE(renderer->textureTable->Entries()[id].texture, nullptr);
        // The format follows from the slot name, so the same file is loaded as linear for normal
        // and orm and as sRGB for the others.
        const bool linear = slot == "normal" || slot == "orm";
        EXPECT_EQ(renderer->textureTable->Entries()[id].texture->GetFormat(),
                  linear ? rhi::Format::RGBA8Unorm : rhi::Format::RGBA8Srgb)
            << load.args;
    }
    EXPECT_EQ(HeadlessEngine::Run("r.vsm.testcaster.loadtex"), "usage: r.vsm.testcaster.loadtex [slot] <path>");
    EXPECT_EQ(HeadlessEngine::Run("r.vsm.testcaster.loadtex albedo missing.png"),
              "r.vsm.testcaster.loadtex: failed to load missing.png");

    // Only content loads: no absolute path, no climbing out, no link out of
    // the content folder, nothing but regular files. A pipe is refused at
    // once instead of blocking the frame. The material stays as it was.
    namespace fs = std::filesystem;
    const fs::path content = fs::current_path();
    test::TempDir outside;
    // A valid image lies behind the links, so a refusal can only come from where the file is and
    // not from its contents.
    ASSERT_TRUE(test::WritePng(outside.Path() / "secret.png", image));
    fs::create_symlink(outside.Path() / "secret.png", content / "linked.png");
    // Here the link is a folder in the middle of the path, while the last part, secret.png, is a
    // regular file. Looking at the last part alone would miss it.
    fs::create_directory_symlink(outside.Path(), content / "linkdir");
    fs::create_symlink("/dev/zero", content / "zero.png");
    fs::create_symlink("probe.png", content / "inner.png");  // a link that stays inside
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so the
    // file type has to be checked before the open.
    ASSERT_EQ(mkfifo((content / "pipe.png").c_str(), 0600), 0) << std::strerror(errno);
    fs::create_directories(content / "sub");
    const core::MaterialParams kept = material();
    // Names the image that loaded fine as probe.png. It is refused for being written as an
    // absolute path, even though it lies inside the content folder.
    const std::string absolute = (content / "probe.png").string();
    struct Refusal {
        std::string args;
        std::string reply;
    };
    const std::string prefix = "r.vsm.testcaster.loadtex: ";
    // The refusals come in three kinds: the form of the path, where its links lead, and the type
    // of file. zero.png is both outside and no regular file, and its reply shows that the location
    // is judged before the type. sub/../../probe.png starts in a real folder but climbs one level
    // above the content folder.
    const Refusal refusals[] = {
        {"/etc/passwd", prefix + "not a content path: /etc/passwd"},
        {"normal /dev/zero", prefix + "not a content path: /dev/zero"},
        {absolute, prefix + "not a content path: " + absolute},
        {"../probe.png", prefix + "not a content path: ../probe.png"},
        {"sub/../../probe.png", prefix + "not a content path: sub/../../probe.png"},
        {"linked.png", prefix + "leads outside the content folder: linked.png"},
        {"emissive linkdir/secret.png", prefix + "leads outside the content folder: linkdir/secret.png"},
        {"zero.png", prefix + "leads outside the content folder: zero.png"},
        {"pipe.png", prefix + "not a regular file: pipe.png"},
        {"orm sub", prefix + "not a regular file: sub"},
    };
    for (const Refusal& refusal : refusals) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(HeadlessEngine::Run("r.vsm.testcaster.loadtex " + refusal.args), refusal.reply);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << refusal.args;
        // Checked after each refusal, so a failure names the line that changed the material.
        EXPECT_EQ(std::memcmp(world.GetComponent<core::MaterialParams>(caster), &kept, sizeof kept), 0)
            << refusal.args;
    }
    // Links as such are allowed as long as the target stays in the content folder. The reply shows
    // the name as typed, not the file it leads to.
    const std::string inner = HeadlessEngine::Run("r.vsm.testcaster.loadtex inner.png");
    EXPECT_EQ(inner.rfind(prefix + "albedo <- inner.png (ID ", 0), 0u) << inner;
    engine.Shutdown();
}

}  // namespace
}  // namespace kavo::app
