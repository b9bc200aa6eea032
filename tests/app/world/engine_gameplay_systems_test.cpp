// The engine's gameplay systems step: the registration lines, graph files
// run from a scene by a headless engine, and door and pickup state that a
// saved scene carries after some fixed steps.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/app/engine.h"
#include "engine/app/game_context.h"
#include "engine/app/game_module_registry.h"
#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/gameplay/door_system.h"
#include "engine/gameplay/pickup_visual_system.h"
#include "engine/scene/entity_serializer.h"
#include "engine/scene/scene_file.h"
#include "tests/app/headless_engine.h"
#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"
#include "tests/editor/counter_graph.h"

namespace kavo::app {
namespace {

// A scene of one entity that runs the graph file p/graph.kavograph.
constexpr const char* kScriptedScene = R"({"version": 2, "entities": [{"Name": "Scripted",
    "Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
    "VisualScript": {"graph": "p/graph.kavograph"}}]})";

// Tick -> for 0 to 1e9 with an unlinked body -> print Index.
constexpr const char* kLongLoopGraph = R"({"version": 1, "nodes": [
    {"id": 1, "kind": 0, "outputs": [15]},
    {"id": 2, "kind": 7, "inputs": [20, 21, 22], "outputs": [25, 26]},
    {"id": 3, "kind": 32, "outputs": [35], "value": 0},
    {"id": 4, "kind": 32, "outputs": [45], "value": 1e9},
    {"id": 6, "kind": 9, "inputs": [60, 61], "outputs": [65]},
    {"id": 7, "kind": 17, "outputs": [75], "text": "Index"}],
  "links": [[1, 15, 2, 20], [3, 35, 2, 21], [4, 45, 2, 22], [2, 26, 6, 60], [7, 75, 6, 61]]})";

// Writes a chain of three files: the project names the startup scene, the scene names the graph,
// and only the graph changes between tests. The paths inside them are relative to the install
// folder, so the "p/..." names here must match kScriptedScene. The engine runs as a separate
// process, so callers judge it by exit code and log alone.
test::ProcessResult RunScripted(const test::EngineInstall& install, const char* graph, int frames) {
    test::WriteTestFile(install.Dir() / "p" / "vs.kavoproj",
                        R"({"name": "Scripted", "settings": {"startupScene": "p/vs.kavoscene"}})");
    test::WriteTestFile(install.Dir() / "p" / "vs.kavoscene", kScriptedScene);
    test::WriteTestFile(install.Dir() / "p" / "graph.kavograph", graph);
    return install.Run({"--headless", "--project=p/vs.kavoproj", "--frames=" + std::to_string(frames)});
}

// Moves on one character after each hit, so overlapping matches count too. Callers that look for a
// number end the piece with a newline; without it "PrintLog: 1" would also match "PrintLog: 10".
std::size_t CountOf(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

TEST(EngineGameplaySystemsTest, StartupRegistersTheSystemsBetweenScreensAndTheEndOfBringUp) {
    test::EngineInstall install;
    const test::ProcessResult r = install.Run({"--headless", "--frames=2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The skipped-screens line shows that a headless run still reaches both registrations, and
    // that they come before bring-up is reported complete.
    test::ExpectInOrder(install.ReadLog(),
                        {"[App] headless mode: editor + screen manager skipped",
                         "[App] Extended gameplay systems registered (projectile, interaction, door, pickup, status, "
                         "knockback)",
                         "[App] Visual script system registered", "[App] Engine initialization complete"});
}

TEST(EngineGameplaySystemsTest, ASceneGraphFileCountsOncePerFixedStep) {
    test::EngineInstall install;
    const test::ProcessResult r = RunScripted(install, test::kCounterGraph, 5);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    test::ExpectInOrder(log, {"[Scripting] [VisualScript] PrintLog: 1\n", "[Scripting] [VisualScript] PrintLog: 2\n",
                              "[Scripting] [VisualScript] PrintLog: 3\n"});
    // One line per fixed step, numbered without gaps.
    const std::size_t printed = CountOf(log, "[VisualScript] PrintLog: ");
    // The arguments set the frames, not the fixed steps, so the exact count is taken from the log
    // and only a minimum is required.
    EXPECT_GE(printed, 3u) << log;
    // With five lines printed, "PrintLog: 5" must occur exactly once. A graph run twice in a step
    // on separate counters, or a counter that restarted, would break this match between last
    // number and line count.
    EXPECT_EQ(CountOf(log, "[VisualScript] PrintLog: " + std::to_string(printed) + "\n"), 1u) << log;
}

TEST(EngineGameplaySystemsTest, AHugeLoopIsCappedAndTheRunEndsPromptly) {
    test::EngineInstall install;
    const test::ProcessResult r = RunScripted(install, kLongLoopGraph, 5);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    // The print hangs on the loop's completion output, so it shows the index the loop ended on.
    // Counting from 0, a last index of 65535 means 65,536 passes instead of the billion asked for.
    EXPECT_NE(log.find("[Scripting] [VisualScript] PrintLog: 65535\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("PrintLog: 65536"), std::string::npos);
}

// A refused graph must not bring the engine down, nor be reported again on each later step. The
// message names the node by its position in the array (0), not by its id (1).
TEST(EngineGameplaySystemsTest, ABrokenGraphFileIsLoggedOnceAndTheEngineRunsOn) {
    test::EngineInstall install;
    const test::ProcessResult r = RunScripted(install, R"({"version": 1, "nodes": [{"id": 1, "kind": 300}]})", 5);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    EXPECT_EQ(CountOf(log, "[Scripting] Visual script graph 'p/graph.kavograph' refused: node 0: unknown kind 300\n"),
              1u)
        << log;
}

TEST(EngineGameplaySystemsTest, AHostileGraphFileStopsEveryStepWithOneWarningAndTheRunGoesOn) {
    // The first tick event prints a node that adds itself to itself (read
    // link by link, that print would never end); 299 more each run a flow
    // cycle printing 16,000 bytes, some 1.2 GB a step.
    const std::string text(16000, 'z');
    // Node 2001 takes both inputs from its own output, which is the data cycle. Node 1000 has its
    // output linked back to its own flow input, so once entered it prints the long text until
    // something stops it.
    std::string graph = R"({"version": 1, "nodes": [
        {"id": 1, "kind": 0, "outputs": [15]},
        {"id": 2000, "kind": 9, "inputs": [20000, 20001]},
        {"id": 2001, "kind": 18, "inputs": [20010, 20011], "outputs": [20015]},
        {"id": 1000, "kind": 9, "inputs": [10000, 10001], "outputs": [10005]},
        {"id": 1001, "kind": 35, "outputs": [10015], "value": ")" + text + R"("})";
    std::string links = R"([1, 15, 2000, 20000], [2001, 20015, 2001, 20010], [2001, 20015, 2001, 20011],
        [2001, 20015, 2000, 20001], [1001, 10015, 1000, 10001], [1000, 10005, 1000, 10000])";
    // Ids 2 to 300 give 299 further tick events, all linked to the flow input of node 1000. If
    // only the current event were stopped at the limit, the next one would start the flood again.
    for (int e = 2; e <= 300; ++e) {
        const std::string id = std::to_string(e);
        graph += R"(, {"id": )" + id + R"(, "kind": 0, "outputs": [)" + id + "]}";
        links += ", [" + id + ", " + id + ", 1000, 10000]";
    }
    // Links are gathered in a string of their own because the node array has to be closed before
    // the link array can begin.
    graph += R"(], "links": [)" + links + "]}";
    test::EngineInstall install;
    const test::ProcessResult r = RunScripted(install, graph.c_str(), 3);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    // The cycle is reported once for the whole run, while the stop warning below is expected once
    // per step.
    EXPECT_EQ(CountOf(log, "[Scripting] Visual script graph 'p/graph.kavograph' has a data cycle through node 2001: "
                           "the input that closes it reads as 0\n"),
              1u);
    // The first event prints a single 0 per step, before the flood uses up the budget, so these
    // lines count the steps that ran.
    const std::size_t steps = CountOf(log, "[Scripting] [VisualScript] PrintLog: 0\n");
    EXPECT_GE(steps, 1u);
    EXPECT_EQ(CountOf(log, "[Scripting] Visual script graph 'p/graph.kavograph' stopped for the rest of the step: "
                           "more than 65536 bytes of print log in one step\n"),
              steps);
    // What fits in a step's 64 KiB after the first line: four of 16,015 bytes.
    EXPECT_EQ(CountOf(log, "[VisualScript] " + text + "\n"), steps * 4);
}

// The registry's factory creates the module, so the test has no handle on it and receives the
// pointer through this global. It is not owned, and is compared while the engine is still alive.
editor::VisualScriptRuntime* g_contextScripts = nullptr;

class ScriptsProbe : public IGameModule {
public:
    bool Initialize(const GameContext& context) override {
        g_contextScripts = context.visualScripts;
        return true;
    }
    void FixedUpdate(double) override {}
    void Update() override {}
    void Shutdown() override {}
};

TEST(EngineGameplaySystemsTest, AGameModuleGetsTheEnginesVisualScriptRuntime) {
    // The parent process stops here and the child copy runs the rest, which keeps the module
    // registration and the project file written beside the executable out of other tests.
    if (test_support::RunInChildCopy()) {
        return;
    }
    // Registration has to come before bring-up, because the project's gameModule setting refers to
    // the module by this name.
    GameModuleRegistry::Get().Register("ScriptsProbe", [] { return std::make_unique<ScriptsProbe>(); });
    const auto exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    test::WriteTestFile(exeDir / "p" / "probe.kavoproj", R"({"name": "Probe", "settings": {"gameModule": "ScriptsProbe"}})");
    test_support::HeadlessEngine engine({"--project=p/probe.kavoproj", "--frames=1"});
    ASSERT_TRUE(engine.Ok());
    // Checked first, since two null pointers would satisfy the comparison below. Run is not
    // called: the module has already been initialized during bring-up.
    ASSERT_NE(engine.Get().GetVisualScripts(), nullptr);
    EXPECT_EQ(g_contextScripts, engine.Get().GetVisualScripts());
}

// Drives the two systems in a bare world without an engine, then checks the saved file's JSON
// instead of the live components, so serialization is covered as well.
TEST(EngineGameplaySystemsTest, ASavedSceneHoldsTheDoorAndPickupAfterOneSecond) {
    core::World world;
    world.AddSystem(gameplay::MakeDoorSystem());
    world.AddSystem(gameplay::MakePickupVisualSystem());
    const EntityID door = scene::DeserializeEntity(world, nlohmann::json::parse(R"({
        "Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
        "Door": {"isOpen": true, "openAngle": 90, "openSpeed": 45}})"));
    const EntityID pickup = scene::DeserializeEntity(world, nlohmann::json::parse(R"({
        "Transform": {"position": [0, 1, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
        "Pickup": {"bobSpeed": 2, "bobHeight": 0.2, "spinSpeed": 90}})"));
    ASSERT_FALSE(door.IsNull());
    ASSERT_FALSE(pickup.IsNull());
    // The bob clock is shared by the process; the height follows from where it stands.
    double clock = gameplay::GetPickupElapsedTime();
    double height = 1.0;
    for (int step = 0; step < 60; ++step) {
        world.RunSystems(1.0 / 60.0);
        clock += 1.0 / 60.0;
        // The expected height is a running sum, with the clock advanced before the sine is taken.
        // From a clock of 0, the first step adds sin(1/30) * 0.2 / 60, about 0.00011.
        height += std::sin(clock * 2.0) * 0.2 / 60.0;
    }
    test::TempDir dir;
    const std::string path = (dir.Path() / "saved.kavoscene").string();
    ASSERT_TRUE(scene::SaveScene(world, path));
    const nlohmann::json saved = nlohmann::json::parse(test::ReadTestFile(path));
    ASSERT_EQ(saved["entities"].size(), 2u);
    for (const nlohmann::json& entity : saved["entities"]) {
        const nlohmann::json& rotation = entity["Transform"]["rotation"];
        // Entities are told apart by component, so the test does not depend on the order in which
        // the scene lists them.
        if (entity.contains("Door")) {
            // 45 degrees swung in one second: half angle 22.5 about y.
            EXPECT_NEAR(rotation[2].get<double>(), std::sin(22.5 * M_PI / 180.0), 1e-4);
            EXPECT_NEAR(rotation[0].get<double>(), std::cos(22.5 * M_PI / 180.0), 1e-4);
            EXPECT_EQ(entity["Door"]["isOpen"], true);
        } else {
            ASSERT_TRUE(entity.contains("Pickup"));
            EXPECT_NEAR(entity["Transform"]["position"][1].get<double>(), height, 1e-4);
            // 90 degrees spun in one second.
            EXPECT_NEAR(rotation[2].get<double>(), std::sqrt(0.5), 1e-4);
            EXPECT_NEAR(rotation[0].get<double>(), std::sqrt(0.5), 1e-4);
        }
        // Scene rotations are written w first: x and z stay 0 about y.
        EXPECT_NEAR(rotation[1].get<double>(), 0.0, 1e-6);
        EXPECT_NEAR(rotation[3].get<double>(), 0.0, 1e-6);
    }
}

}  // namespace
}  // namespace kavo::app
