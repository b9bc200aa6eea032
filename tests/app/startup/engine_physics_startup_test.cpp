// The engine's physics steps: start-up after the ECS world, the project's
// gravity and collision matrix, stepping in the fixed step, and teardown.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/console/console_system.h"
#include "engine/core/components/physics_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/physics/bodies/object_layers.h"
#include "engine/physics/physics_world.h"
#include "tests/common/engine_process.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"

namespace kavo::app {
namespace {

// A floor on the non-moving layer and two crates above it: one on layer 1,
// one on layer 0, which the project's matrix lets through the floor.
constexpr const char* kScene = R"({"version": 2, "entities": [
  {"Name": "Floor", "Transform": {"position": [0, -0.5, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
   "RigidBody": {"motionType": 0, "layer": 5, "shape": {"type": 1, "half": [10, 0.5, 10]}}},
  {"Name": "Lands", "Transform": {"position": [-2, 3, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
   "RigidBody": {"motionType": 2, "layer": 1, "shape": {"type": 1, "half": [0.5, 0.5, 0.5]}}},
  {"Name": "Sinks", "Transform": {"position": [2, 3, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
   "RigidBody": {"motionType": 2, "layer": 0, "shape": {"type": 0, "radius": 0.5}}}]})";

// Layers 0 and 5 do not collide (bit 5 of row 0); every other pair keeps the default.
constexpr const char* kProject = R"({"name": "Drop", "settings": {"startupScene": "%s",
  "gravity": [0, -20, 0], "collisionMatrix": [223, 255, 255, 255, 239, 255, 255, 255]}})";

std::string Format(const char* pattern, const std::string& value) {
    std::string text = pattern;
    text.replace(text.find("%s"), 2, value);
    return text;
}

TEST(EnginePhysicsStartupTest, HeadlessProjectStepsItsBodiesUnderTheProjectsSettings) {
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "drop.kavoscene", kScene);
    test::WriteTestFile(dir.Path() / "drop.kavoproj", Format(kProject, dir / "drop.kavoscene"));
    test::LogCapture log;

    // The project names its scene by an absolute path, which only the user's
    // own --scene may do; the project still brings gravity and the matrix.
    const std::string project = "--project=" + (dir / "drop.kavoproj");
    const std::string scene = "--scene=" + (dir / "drop.kavoscene");
    std::vector<std::string> args = {"KavoEngine", "--headless", project, scene, "--frames=45"};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    Engine engine;
    ASSERT_TRUE(engine.Initialize(static_cast<int>(argv.size()), argv.data()));
    ASSERT_NE(engine.GetPhysics(), nullptr);
    ASSERT_TRUE(engine.GetPhysics()->IsInitialized());
    EXPECT_EQ(engine.GetPhysics()->GetGravity(), glm::vec3(0.0f, -20.0f, 0.0f));
    const physics::ObjectLayerMatrixFilter& matrix = *engine.GetPhysics()->GetObjectLayerMatrix();
    EXPECT_FALSE(matrix.ShouldCollide(0, 5));
    EXPECT_FALSE(matrix.ShouldCollide(5, 0));
    EXPECT_FALSE(matrix.ShouldCollide(4, 4));
    EXPECT_TRUE(matrix.ShouldCollide(1, 5));

    engine.Run();
    ASSERT_GE(engine.GetTickCount(), 30u);  // 0.5 s or more of simulated time
    float lands = 0.0f;
    float sinks = 0.0f;
    float floor = 0.0f;
    engine.GetWorld()->ForEach<core::Name, Transform, core::RigidBody, core::PhysicsBodyCreated>(
        [&](core::Name& name, Transform& transform, core::RigidBody& body, core::PhysicsBodyCreated&) {
            EXPECT_NE(body.bodyId, -1) << name.name;
            const std::string entity = name.name;
            (entity == "Lands" ? lands : entity == "Sinks" ? sinks : floor) = transform.position.y;
        });
    EXPECT_EQ(floor, -0.5f);  // static bodies are never written back
    // Under -20 m/s^2 both crates leave y = 3 within 0.4 s: one is on (or
    // bouncing off) the floor, the other has passed through it.
    EXPECT_GT(lands, 0.45f);
    EXPECT_LT(lands, 1.5f);
    EXPECT_LT(sinks, -0.5f);
    // The running world's statistics: both crates move.
    const physics::PhysicsStats stats = engine.GetPhysics()->GetStats();
    EXPECT_EQ(stats.activeBodies, 2u);
    EXPECT_LE(stats.contacts, 1u);  // the landed crate on the floor, or bouncing off it
    EXPECT_GT(stats.lastStepMs, 0.0);
    // The console reports the gravity the project set.
    EXPECT_EQ(core::ConsoleSystem::Get().Execute("stat.physics"), "Physics: gravity=(0.0, -20.0, 0.0)");
    engine.Shutdown();
    EXPECT_EQ(core::ConsoleSystem::Get().Execute("stat.physics"), "Physics not initialized");

    std::string lines;
    for (const auto& line : log.Lines()) {
        lines += "[" + line.category + "] " + line.message + "\n";
    }
    test::ExpectInOrder(lines, {"[ECS] ECS world initialized", "[Physics] Physics world initialized (max bodies: 10240)",
                          "[Physics] Physics system registered with ECS world",
                          "[Physics] Physics system initialized and registered",
                          "[App] Engine initialization complete",
                          "[App] Scene '" + (dir / "drop.kavoscene") + "' loaded",
                          "[App] Localization shut down", "[Physics] Physics world shut down",
                          "[ECS] ECS world destroyed"});
    EXPECT_EQ(test::CountOf(lines, "[Physics] Physics world shut down\n"), 1u) << lines;
}

TEST(EnginePhysicsStartupTest, ExecutableLogsPhysicsStartupAndShutdownInPlace) {
    test::EngineInstall install;
    test::TempDir data;
    test::WriteTestFile(install.Dir() / "p" / "drop.kavoscene", kScene);
    test::WriteTestFile(install.Dir() / "p" / "drop.kavoproj", Format(kProject, "p/drop.kavoscene"));
    const test::ProcessResult r = install.Run(
        {"--server", "--port=" + std::to_string(test::FreeUdpPort()), "--project=p/drop.kavoproj", "--frames=3"},
                                              {.extraEnv = {"XDG_DATA_HOME=" + data.Str()}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    test::ExpectInOrder(install.ReadLog(), {"[info] [ECS] ECS world initialized",
                                      "[info] [Physics] Physics world initialized (max bodies: 10240)",
                                      "[info] [Physics] Physics system registered with ECS world",
                                      "[info] [Physics] Physics system initialized and registered",
                                      "[info] [App] Scene 'p/drop.kavoscene' loaded",
                                      "[info] [App] Localization shut down",
                                      "[info] [Physics] Physics world shut down",
                                      "[info] [ECS] ECS world destroyed"});
    EXPECT_EQ(test::CountOf(install.ReadLog(), "[info] [Physics] Physics world shut down"), 1u);
}

}  // namespace
}  // namespace kavo::app
