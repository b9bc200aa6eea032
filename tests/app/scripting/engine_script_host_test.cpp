// The script host's callbacks on a headless engine brought up in process (in
// a child copy, so its Saved folder and content are the test's own): the
// script camera, spawning, material and visibility on live and dead
// entities, scene requests, script values per project, and the neutral
// answers of what a headless engine runs without.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/app/engine.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/gameplay/camera_manager.h"
#include "engine/scripting/script_host.h"
#include "tests/app/headless_engine.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

using test_support::HeadlessEngine;
using test_support::InHeadlessChild;
using test_support::RunInChildCopy;

// In the child this is the folder of the copied executable, where the tests put their content.
// Tests that write files call it after RunInChildCopy has returned false; in the parent it would
// name the real build folder.
std::filesystem::path ExeDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// The tolerance is absolute and suits the unit-length axes compared here; much larger coordinates
// would need a wider one.
void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// Converts the stored name to a string so that the characters are compared and not the pointers.
std::size_t CountWith(core::World& world, const char* name) {
    std::size_t n = 0;
    world.ForEach<core::Name>([&](EntityID, core::Name& entity) { n += std::string(entity.name) == name ? 1 : 0; });
    return n;
}

// The script camera owns a single entry in the camera manager's list. The test notes the list's
// size first, so the entry is expected at that index and the list may grow by one at most, however
// often the camera is set or released.
TEST(EngineScriptHostTest, TheScriptCameraIsOneRigEntryLookingAtItsTarget) {
    InHeadlessChild([](HeadlessEngine& engine) {
        scripting::ScriptHost host = engine.Get().MakeScriptHost();
        // A reference to the manager's own list, so entries added through the host show up here
        // without fetching it again.
        std::vector<gameplay::CameraEntry>& cameras = engine.Get().GetCameraManager()->GetCameras();
        const std::size_t index = cameras.size();
        host.releaseCamera();  // before any setCamera: no entry to release, none made
        ASSERT_EQ(cameras.size(), index);

        struct Case {
            const char* name;
            glm::vec3 position;
            glm::vec3 target;
            float fov;
            glm::vec3 forward;  // the camera's +z in the world
            glm::vec3 up;       // its +y
            float shownFov;
        };
        // Besides plain views, the cases cover inputs with no obvious answer. A target at the
        // position gives no direction, so the camera looks along +z. Looking straight up or down
        // leaves +y unusable as up, so +z takes its place. The field of view is held to 10 to 150
        // degrees: 5 becomes 10 and 200 becomes 150. The diagonal (3, 0, 4) has length 5, hence
        // the forward (0.6, 0, 0.8).
        const std::vector<Case> cases = {
            {"level", {0, 1, 0}, {0, 1, 5}, 60.0f, {0, 0, 1}, {0, 1, 0}, 60.0f},
            {"target at the position", {1, 2, 3}, {1, 2, 3}, 60.0f, {0, 0, 1}, {0, 1, 0}, 60.0f},
            {"straight down, narrow", {0, 10, 0}, {0, 0, 0}, 5.0f, {0, -1, 0}, {0, 0, 1}, 10.0f},
            {"straight up", {0, 0, 0}, {0, 3, 0}, 90.0f, {0, 1, 0}, {0, 0, 1}, 90.0f},
            {"diagonal, wide", {0, 0, 0}, {3, 0, 4}, 200.0f, {0.6f, 0, 0.8f}, {0, 1, 0}, 150.0f},
        };
        for (const Case& c : cases) {
            host.setCamera(c.position, c.target, c.fov);
            ASSERT_EQ(cameras.size(), index + 1) << c.name;
            // Taken anew in each round, because an entry added to the vector may move its elements
            // and leave an older reference dangling.
            const gameplay::CameraEntry& camera = cameras[index];
            EXPECT_EQ(camera.name, "ScriptCamera");
            EXPECT_EQ(camera.priority, 100);
            EXPECT_TRUE(camera.active) << c.name;
            EXPECT_EQ(camera.position, c.position) << c.name;
            ExpectNear(camera.rotation * glm::vec3(0, 0, 1), c.forward, c.name);
            ExpectNear(camera.rotation * glm::vec3(0, 1, 0), c.up, c.name);
            EXPECT_EQ(camera.fieldOfView, c.shownFov) << c.name;
        }

        // Releasing only switches the entry off. It stays in the list, which is why the next
        // setCamera can revive it without the list growing.
        host.releaseCamera();
        EXPECT_FALSE(cameras[index].active);
        host.setCamera({0, 1, 0}, {0, 1, 5}, 60.0f);
        EXPECT_EQ(cameras.size(), index + 1) << "the same entry comes back";
        EXPECT_TRUE(cameras[index].active);
    });
}

TEST(EngineScriptHostTest, SpawnTurnsThePrefabAboutUpAndRefusesPathsOutsideTheContent) {
    // True in the parent, whose part ends here. All that follows, including the file writes,
    // happens in the child's private folder.
    if (RunInChildCopy()) {
        return;
    }
    // A prefab already turned a quarter about +x (w, x, y, z in the file).
    const float h = std::sqrt(0.5f);
    // The position 9, 9, 9 differs from the one passed to spawn, so a spawn that kept the prefab's
    // own position would be noticed.
    test::WriteTestFile(
        ExeDir() / "p" / "box.kavoprefab",
        R"({"Name": "Box", "Transform": {"position": [9, 9, 9], "rotation": [0.70710678, 0.70710678, 0, 0],
                            "scale": [1, 1, 1]}})");
    HeadlessEngine engine;
    ASSERT_TRUE(engine.Ok());
    core::World& world = *engine.Get().GetWorld();
    scripting::ScriptHost host = engine.Get().MakeScriptHost();
    // The prefab's rotation built again for comparison; glm's constructor takes w first, as the
    // file does.
    const glm::quat own(h, h, 0.0f, 0.0f);

    struct Case {
        float yaw;
        glm::quat rotation;
    };
    const float quarter = static_cast<float>(M_PI / 2.0);
    // The yaw stands on the left of the product, so it turns the already rotated prefab about the
    // world's up axis. With the factors swapped it would turn about the prefab's own tilted y
    // axis, and the second case would fail.
    for (const Case& c : {Case{0.0f, own}, Case{quarter, glm::angleAxis(quarter, glm::vec3(0, 1, 0)) * own}}) {
        const EntityID box = host.spawn("p/box.kavoprefab", {1.0f, 2.0f, 3.0f}, c.yaw);
        ASSERT_FALSE(box.IsNull()) << c.yaw;
        const Transform* transform = world.GetComponent<Transform>(box);
        ASSERT_NE(transform, nullptr);
        EXPECT_EQ(transform->position, glm::vec3(1.0f, 2.0f, 3.0f));
        // Both rotations turn the prefab's axes to the same places.
        for (const glm::vec3 axis : {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)}) {
            // Turned axes are compared and not quaternion components, because q and -q are the
            // same rotation and either may come back.
            ExpectNear(transform->rotation * axis, c.rotation * axis, "axis");
        }
    }
    // With yaw pi/2 the prefab's own +y (turned to +z) ends on +x.
    ExpectNear(glm::angleAxis(quarter, glm::vec3(0, 1, 0)) * own * glm::vec3(0, 1, 0), {1, 0, 0}, "oracle");

    test::LogCapture log;
    // Counted after the successful spawns, so an unchanged number later shows that a refused spawn
    // leaves no half-made entity behind.
    const std::size_t boxes = CountWith(world, "Box");
    // The absolute path names the prefab that was just spawned, so its refusal comes from the form
    // of the path and not from a missing file. The third path is well formed but has no file
    // behind it.
    for (const std::string& path : {(ExeDir() / "p" / "box.kavoprefab").string(), std::string("../p/box.kavoprefab"),
                                    std::string("p/missing.kavoprefab")}) {
        EXPECT_TRUE(host.spawn(path, {0, 0, 0}, 0.0f).IsNull()) << path;
    }
    EXPECT_EQ(CountWith(world, "Box"), boxes);
    EXPECT_TRUE(log.Contains("VFS: refused path '" + (ExeDir() / "p" / "box.kavoprefab").string() + "'"));
    EXPECT_TRUE(log.Contains("VFS: refused path '../p/box.kavoprefab'"));
}

TEST(EngineScriptHostTest, MaterialAndVisibilityReachOnlyLiveEntities) {
    InHeadlessChild([](HeadlessEngine& engine) {
        core::World& world = *engine.Get().GetWorld();
        scripting::ScriptHost host = engine.Get().MakeScriptHost();
        const EntityID live = world.CreateEntity();
        // Gives setVisible a component to act on. No material is added here, so the later setColor
        // has to create one.
        world.AddComponent(live, core::MeshComponent{});
        const EntityID dead = world.CreateEntity();
        world.DestroyEntity(dead);
        const EntityID neverIssued{4000, 1};

        // Three ways for a handle to be invalid: destroyed, never handed out, and null. The
        // setters must neither revive such an entity nor fail on it.
        for (const EntityID id : {dead, neverIssued, EntityID{}}) {
            host.setColor(id, {1, 0, 0, 1});
            host.setEmissive(id, {0, 1, 0});
            host.setVisible(id, true);
            EXPECT_FALSE(world.IsAlive(id));
        }
        // Counts materials over the whole world, so one attached to a wrong entity would be found
        // too. This has to come before setColor on the live entity, which adds one legitimately.
        std::size_t materials = 0;
        world.ForEach<core::MaterialParams>([&](EntityID, core::MaterialParams&) { ++materials; });
        EXPECT_EQ(materials, 0u) << "no material was added for a dead handle";

        // The first call creates the material and the second has to change that same one: if
        // setEmissive replaced it, the base colour checked below would be lost.
        host.setColor(live, {0.25f, 0.5f, 0.75f, 0.5f});
        host.setEmissive(live, {2.0f, 3.0f, 4.0f});
        host.setVisible(live, true);
        const core::MaterialParams* material = world.GetComponent<core::MaterialParams>(live);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->baseColor, glm::vec4(0.25f, 0.5f, 0.75f, 0.5f));
        EXPECT_EQ(material->emissive, glm::vec3(2.0f, 3.0f, 4.0f));
        EXPECT_EQ(material->roughness, core::MaterialParams{}.roughness) << "the rest at its defaults";
        EXPECT_TRUE(world.GetComponent<core::MeshComponent>(live)->visible);

        // The slot of the dead entity is reused: the old handle still reaches nothing.
        const EntityID reused = world.CreateEntity();
        host.setColor(dead, {1, 0, 0, 1});
        EXPECT_EQ(world.GetComponent<core::MaterialParams>(reused), nullptr);
    });
}

TEST(EngineScriptHostTest, TheLastSceneRequestOfAFrameLoadsAndRefusalsChangeNothing) {
    if (RunInChildCopy()) {
        return;
    }
    // Each scene holds one entity named after its file, so counting names afterwards tells which
    // scene was loaded.
    for (const char* name : {"A", "B"}) {
        test::WriteTestFile(
            ExeDir() / "p" / (std::string(name) + ".kavoscene"),
            std::string(R"({"version": 2, "entities": [{"Name": ")") + name +
                R"(", "Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]}}]})");
    }
    // Run ends after a single frame, so the requested scene has to be loaded within that frame.
    HeadlessEngine engine({"--frames=1"});
    ASSERT_TRUE(engine.Ok());
    scripting::ScriptHost host = engine.Get().MakeScriptHost();
    test::LogCapture log;
    const std::string absolute = (ExeDir() / "p" / "A.kavoscene").string();
    // A true answer means the request was accepted; the loading itself happens in Run. The second
    // request replaces the first, and the three refused ones after it must leave B pending.
    EXPECT_TRUE(host.loadScene("p/A.kavoscene"));
    EXPECT_TRUE(host.loadScene("p/B.kavoscene"));
    EXPECT_FALSE(host.loadScene("missing.kavoscene"));
    EXPECT_FALSE(host.loadScene(absolute));
    EXPECT_FALSE(host.loadScene("../p/A.kavoscene"));
    EXPECT_TRUE(log.Has("kavo.loadScene: 'missing.kavoscene' not found"));
    EXPECT_TRUE(log.Has("kavo.loadScene: '" + absolute + "' not found"));
    EXPECT_TRUE(log.Has("VFS: refused path '" + absolute + "' (absolute or outside the content root)"));
    EXPECT_TRUE(log.Has("VFS: refused path '../p/A.kavoscene' (absolute or outside the content root)"));

    engine.Get().Run();
    core::World& world = *engine.Get().GetWorld();
    EXPECT_EQ(CountWith(world, "B"), 1u);
    EXPECT_EQ(CountWith(world, "A"), 0u);
    EXPECT_TRUE(log.Has("Scene 'p/B.kavoscene' loaded"));
    // Shows that A was never loaded at all, which the entity counts alone could not tell from A
    // being loaded and then replaced by B.
    EXPECT_FALSE(log.Contains("Scene 'p/A.kavoscene'"));
}

TEST(EngineScriptHostTest, WithoutWindowOrScreensTheSlotsGiveTheirNeutralAnswers) {
    InHeadlessChild([](HeadlessEngine& engine) {
        scripting::ScriptHost host = engine.Get().MakeScriptHost();
        // hudShow still knows the element names.
        for (const char* name : {"health", "mana", "score", "ammo", "minimap", "compass", "crosshair"}) {
            EXPECT_TRUE(host.hudShow(name, false)) << name;
        }
        // Names are matched with their case, and the empty name is refused like an unknown one.
        for (const char* name : {"bogus", "Health", ""}) {
            EXPECT_FALSE(host.hudShow(name, true)) << name;
        }
        // These calls return nothing to check; the test only needs them to come back without
        // screens to draw on.
        host.hudText(0, "objective");
        host.hudHealth(0.5f);
        host.hudScore(3);
        host.hudScoreLabel("Coins");
        host.hudBanner("hi", 1.0f);
        host.defineMenu("main", scripting::MenuSpec{});
        EXPECT_TRUE(host.showMenu("main", false)) << "every name is accepted without screens";
        EXPECT_TRUE(host.showMenu("never defined", true));
        host.popMenu();
        host.hideMenus();
        // Without screens defineMenu keeps nothing, although showMenu accepted the same name.
        EXPECT_EQ(engine.Get().FindScriptMenu("main"), nullptr);

        EXPECT_EQ(host.mousePosition(), glm::vec2(-1.0f, -1.0f));
        // 7 is a marker that no result is expected to produce, so a write to the output on failure
        // would show.
        glm::vec3 point{7.0f};
        EXPECT_FALSE(host.mouseToWorld(0.0f, point));
        EXPECT_EQ(point, glm::vec3(7.0f)) << "untouched";

        host.setFullscreen(true);
        EXPECT_FALSE(host.isFullscreen());
        EXPECT_FALSE(host.isPaused());
        // The pause is one state seen from two sides: it is set through the host and read through
        // both the host and the engine.
        host.setPaused(true);
        EXPECT_TRUE(host.isPaused());
        EXPECT_TRUE(engine.Get().IsPaused());
        host.setPaused(false);
        EXPECT_FALSE(engine.Get().IsPaused());
        // Only asks for the shutdown. It comes last because the request stays set on the engine.
        host.quit();
        EXPECT_TRUE(engine.Get().IsShutdownRequested());
    });
}

TEST(EngineScriptHostTest, EachProjectKeepsItsOwnValuesAndABadNameKeepsNone) {
    if (RunInChildCopy()) {
        return;
    }
    // The bad name climbs out of the Saved folder to a name of this run's
    // own, so a folder another program left there cannot fail the test.
    const std::string climbing = "../../" + ExeDir().filename().string() + "-outside";
    for (const char* project : {"one", "two", "bad"}) {
        // Only the name inside the JSON climbs; the project file itself is still bad.kavoproj, so
        // it opens normally.
        const std::string name = std::string(project) == "bad" ? climbing : project;
        test::WriteTestFile(ExeDir() / "p" / (std::string(project) + ".kavoproj"),
                            R"({"name": ")" + name + R"(", "settings": {"startupScene": "p/s.kavoscene"}})");
    }
    // All three projects start with this empty scene, so opening them differs only in the project
    // name.
    test::WriteTestFile(ExeDir() / "p" / "s.kavoscene", R"({"version": 2, "entities": []})");
    HeadlessEngine engine;
    ASSERT_TRUE(engine.Ok());
    scripting::ScriptHost host = engine.Get().MakeScriptHost();
    const std::filesystem::path saved = engine.Get().GetSavedDir();
    double value = -1.0;
    std::string error;

    // saveNumber answers with an error text, and an empty one means success. The 1.0 stored here
    // must not turn up once a project is open.
    EXPECT_EQ(host.saveNumber("best", 1.0), "");  // no project open yet: the Saved folder's own file
    ASSERT_TRUE(engine.Get().OpenProject("p/one.kavoproj"));
    EXPECT_EQ(engine.Get().ScriptValuesPath(), (saved / "one" / "script_values.json").string());
    EXPECT_FALSE(host.loadNumber("best", value, error));
    EXPECT_EQ(host.saveNumber("best", 12.5), "");
    ASSERT_TRUE(engine.Get().OpenProject("p/two.kavoproj"));
    EXPECT_FALSE(host.loadNumber("best", value, error)) << "the other project's value is not visible";
    // Going back to the first project shows that its value outlived the switch. 12.5 has an exact
    // binary form, so it can be compared without a tolerance.
    ASSERT_TRUE(engine.Get().OpenProject("p/one.kavoproj"));
    EXPECT_TRUE(host.loadNumber("best", value, error));
    EXPECT_EQ(value, 12.5);
    // The file written before any project was open still holds just its 1.0, so project one's 12.5
    // went elsewhere.
    EXPECT_EQ(test::ReadTestFile(saved / "script_values.json"), "{\n  \"best\": 1.0\n}");

    // Capture starts before the bad project opens, so a warning given while opening it is counted
    // as well.
    test::LogCapture log;
    ASSERT_TRUE(engine.Get().OpenProject("p/bad.kavoproj"));
    EXPECT_EQ(engine.Get().ScriptValuesPath(), std::nullopt);
    EXPECT_EQ(host.saveNumber("best", 99.0), "the project's name cannot be a folder, so there is no values file")
        << "a value that lands nowhere is no success";
    // Set back from 12.5 so that the check below can tell an untouched output from one filled with
    // a stale value.
    value = -1.0;
    EXPECT_FALSE(host.loadNumber("best", value, error));
    EXPECT_EQ(value, -1.0);
    // The path query, the save and the load above all meet the unusable name, yet together they
    // may warn only once.
    std::size_t warnings = 0;
    for (const test::LogCapture::Line& line : log.Lines()) {
        warnings += line.message.find("project name '" + climbing + "'") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1u) << "one warning per process";
    // <Saved>/../../<run>-outside is a folder beside this run's own.
    EXPECT_FALSE(std::filesystem::exists(saved / climbing)) << "nothing written outside the Saved folder";
    // Project two was only read from, so it has no file. This search stays below the executable's
    // folder and cannot see the climbing path, which is why that one is checked separately above.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ExeDir())) {
        files += entry.path().filename() == "script_values.json" ? 1 : 0;
    }
    EXPECT_EQ(files, 2u) << "only the Saved folder's file and project one's";
}

}  // namespace
}  // namespace kavo::app
