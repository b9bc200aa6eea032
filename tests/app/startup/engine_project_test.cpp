// Opening projects: the executable end to end, the module swap in process,
// and scene replacement that keeps the world on a failed load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/app/game_module_registry.h"
#include "engine/app/world/scene_replacement.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/files/pak_writer.h"
#include "tests/common/engine_process.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

// Holds exactly one entity, which is why a world that was replaced by this scene has an alive
// count of 1.
constexpr const char* kScene =
    R"({"version": 2, "entities": [{"Name": "Crate", "Transform": {"position": [1, 2, 3], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}]})";

// Runs the real executable, so the results can only be read from its exit code, its log and the
// files it leaves. The project path is relative to the install folder.
TEST(EngineProjectRunTest, ProjectWithoutModuleLoadsStartupSceneAndDefaultInput) {
    test::EngineInstall install;
    test::TempDir data;
    test::WriteTestFile(install.Dir() / "p" / "test.kavoproj",
                        R"({"name": "Test", "settings": {"startupScene": "p/start.kavoscene"}})");
    test::WriteTestFile(install.Dir() / "p" / "start.kavoscene", kScene);
    // XDG_DATA_HOME points into a temporary folder, so the list of recent projects starts empty
    // and the user's own list is not touched.
    const test::ProcessResult r = install.Run({"--headless", "--project=p/test.kavoproj", "--frames=5"},
                                              {.extraEnv = {"XDG_DATA_HOME=" + data.Str()}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    // The project sets no input of its own, so the 5 actions and 4 axes are the engine's defaults.
    for (const char* line :
         {"[Editor] Project 'Test' opened from p", "[App] Project 'Test' opened (no gameModule set).",
          "[App] Project input: 5 actions, 4 axes", "[App] Scene 'p/start.kavoscene' loaded"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // The path is stored as it was given on the command line, not made absolute.
    EXPECT_EQ(test::ReadTestFile(data.Path() / "Tarnwell" / "recent_projects.json"), "[\n  \"p/test.kavoproj\"\n]");
}

// A project named by its absolute path opens the same from any working
// folder: the game's arena and the project's start-up scene load from the
// project's own folder.
TEST(EngineProjectRunTest, AProjectOpensTheSameFromAnyWorkingFolder) {
    const char* root = std::getenv("KAVO_SOURCE_DIR");
    // The real projects are found through this variable. Without it the test fails here, before a
    // path is built from a null pointer.
    ASSERT_NE(root, nullptr);
    test::EngineInstall install;
    test::TempDir elsewhere;
    // The line is one that appears only once the project's content has loaded, as opening the
    // project alone would not prove that its files were found.
    struct Case {
        const char* project;
        const char* line;
    };
    for (const Case& c : {Case{"projects/OrlithHold/OrlithHold.kavoproj", "Orlith Hold: arena 'Sunken Hold', 8 units"},
                          Case{"projects/Showcase/Showcase.kavoproj",
                               "[App] Scene 'projects/Showcase/Scenes/showcase.kavoscene' loaded"}}) {
        SCOPED_TRACE(c.project);
        const std::string project = (std::filesystem::path(root) / c.project).string();
        // The working folder is an empty temporary one, so content looked up relative to it would
        // not be found.
        const test::ProcessResult r = install.Run({"--headless", "--frames=2", "--project=" + project},
                                                  {.workingDir = elsewhere.Path(), .timeoutMs = 120000});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string log = install.ReadLog();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        // Exit code 0 is not enough, since the engine also runs on after a scene fails to load.
        // These two searches catch a part that was missed while the expected line still appeared.
        EXPECT_EQ(log.find("not loaded"), std::string::npos) << log;
        EXPECT_EQ(log.find("failed to load"), std::string::npos) << log;
    }
}

// A headless engine has no renderer, so a project's look settings are
// skipped with one line; its other start-up lines still run.
TEST(EngineProjectRunTest, HeadlessStartSkipsTheRendererLinesWithOneLine) {
    test::EngineInstall install;
    // The echo sits between renderer lines to show that skipping one does not end the list. The
    // leading space in " r.taa 1" must not hide it from the check, or the count would be 2 and not
    // 3.
    test::WriteTestFile(install.Dir() / "p" / "test.kavoproj",
                        R"({"name": "Test", "settings": {"startupCommands": ["r.ground.plane 0", " r.taa 1", "echo hi", "r.bloom 0"]}})");
    const test::ProcessResult r = install.Run({"--headless", "--project=p/test.kavoproj", "--frames=2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    EXPECT_NE(log.find("[App] project startup: echo hi -> hi"), std::string::npos) << log;
    EXPECT_NE(log.find("[App] project startup: 3 renderer line(s) skipped: no renderer"), std::string::npos) << log;
    // The skipped lines must never reach the console: neither its answer to an unknown command nor
    // a result line of their own may appear.
    EXPECT_EQ(log.find("Unknown command"), std::string::npos) << log;
    EXPECT_EQ(log.find("project startup: r."), std::string::npos) << log;
}

// A project that is missing or partly wrong must not stop the engine: each case exits 0 and leaves
// its error lines in the log.
TEST(EngineProjectRunTest, FailuresAreLoggedAndTheEngineRunsOn) {
    struct Case {
        const char* project;  // file content, or null for a missing file
        std::vector<std::string> lines;
    };
    // The cases fail at different depths: the project file cannot be read, its module is not
    // registered, its scene is not there. The first is reported by three callers in turn, from the
    // reader up to start-up.
    const Case cases[] = {
        {nullptr,
         {"[error] [Editor] Failed to read project file: p/test.kavoproj",
          "[error] [App] OpenProject: could not read p/test.kavoproj",
          "[warning] [App] project 'p/test.kavoproj' failed to load; continuing with empty world"}},
        {R"({"name": "T", "settings": {"gameModule": "orlithhold"}})",
         {"[error] [App] Project 'T' requests unknown gameModule 'orlithhold'"}},
        {R"({"name": "T", "settings": {"startupScene": "p/missing.kavoscene"}})",
         {"[error] [App] Scene 'p/missing.kavoscene' failed to load"}},
    };
    for (const Case& c : cases) {
        // A new install for each case, so that no project file or log from the case before can
        // satisfy the checks.
        test::EngineInstall install;
        test::TempDir data;
        if (c.project != nullptr) {
            test::WriteTestFile(install.Dir() / "p" / "test.kavoproj", c.project);
        }
        const test::ProcessResult r = install.Run({"--headless", "--project=p/test.kavoproj", "--frames=2"},
                                                  {.extraEnv = {"XDG_DATA_HOME=" + data.Str()}});
        // Not an ASSERT, so the log is still checked and printed when the exit code is wrong.
        EXPECT_EQ(r.exitCode, 0);
        const std::string log = install.ReadLog();
        for (const std::string& line : c.lines) {
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }
    }
}

// Scene paths a project names are content paths: an absolute one, or one that
// climbs out with "..", is refused (even from a pak: the packaged game then
// exits 1, having nothing to show); the user's own --scene is opened as given.
TEST(EngineProjectRunTest, ProjectScenesStayInsideTheContentRootButTheUsersSceneLoads) {
    test::EngineInstall install;
    // The file really exists, so a failure to load it comes from the path check and not from a
    // missing file.
    const std::string outside = (install.Dir() / "outside.kavoscene").string();
    test::WriteTestFile(outside, kScene);
    // Two spellings of that same file. For an install folder named x the second is
    // "../x/outside.kavoscene", which climbs out and comes back in.
    for (const std::string& startup :
         {outside, std::string("../") + install.Dir().filename().string() + "/outside.kavoscene"}) {
        SCOPED_TRACE(startup);
        const std::string project = R"({"name": "Packed", "settings": {"startupScene": ")" + startup + R"("}})";
        core::PakWriter pak;
        pak.AddBytes("game/Packed.kavoproj", std::vector<std::uint8_t>(project.begin(), project.end()));
        // Each round writes game.pak anew, and the one from the last round is left in place for
        // the run after the loop.
        ASSERT_TRUE(pak.Write((install.Dir() / "game.pak").string()));
        const test::ProcessResult r = install.Run({"--headless", "--pak=game.pak", "--frames=2"});
        ASSERT_EQ(r.exitCode, 1) << r.err;
        const std::string log = r.out;
        EXPECT_NE(
            log.find("[warning] [Asset] VFS: refused path '" + startup + "' (absolute or outside the content root)"),
            std::string::npos)
            << log;
        // The refusal has to travel all the way up: the file system's warning, then the scene
        // error, then the packaged game's exit with code 1.
        EXPECT_NE(log.find("[error] [App] Scene '" + startup + "' failed to load"), std::string::npos) << log;
        EXPECT_EQ(log.find("Scene loaded from"), std::string::npos) << log;
        EXPECT_NE(log.find("[error] [App] Packaged game: the start-up scene of 'game/Packed.kavoproj' could not be "
                           "read; exiting"),
                  std::string::npos)
            << log;
    }

    // The pak still names the refused ".." path as its start-up scene, but --scene takes its
    // place. The very file that was refused twice now loads by its absolute path, because the user
    // named it.
    const test::ProcessResult r = install.Run({"--headless", "--pak=game.pak", "--scene=" + outside, "--frames=2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(install.ReadLog().find("[App] Scene '" + outside + "' loaded"), std::string::npos) << install.ReadLog();
}

// Records the calls a module receives.
struct ModuleCalls {
    // The counters live outside the module because they are read after the engine has destroyed
    // it.
    int initialized = 0;
    int shutdowns = 0;
    int destroyed = 0;
};

// A module that only counts its calls, with the result of Initialize() chosen by the test. It
// keeps a reference to the counters, which must therefore outlive it; the destructor writes to
// them as well.
class RecordingModule : public IGameModule {
public:
    RecordingModule(ModuleCalls& calls, bool succeed) : m_calls(calls), m_succeed(succeed) {}
    ~RecordingModule() override { ++m_calls.destroyed; }
    bool Initialize(const GameContext&) override {
        ++m_calls.initialized;
        return m_succeed;
    }
    void FixedUpdate(double) override {}
    void Update() override {}
    void Shutdown() override { ++m_calls.shutdowns; }

private:
    ModuleCalls& m_calls;
    bool m_succeed;
};

// Follows a swap in process: a good module, then one whose Initialize() fails, then the good one
// again.
TEST(EngineProjectTest, ModuleSwapShutsDownThePreviousModuleAndFailedInitIsNeverOwned) {
    test::TempDir dir;
    // Opening a project in this process uses the user's data folder, so the variable is redirected
    // before the engine exists and stays so until after it is destroyed.
    const test::ScopedEnv userData("XDG_DATA_HOME", dir / "userdata");
    test::LogCapture log;
    // Declared before the engine and so destroyed after it: a module the engine still owns at the
    // end of the test counts its destruction into a live object.
    ModuleCalls first;
    ModuleCalls failing;
    GameModuleRegistry::Get().Register("First", [&] { return std::make_unique<RecordingModule>(first, true); });
    GameModuleRegistry::Get().Register("Failing", [&] { return std::make_unique<RecordingModule>(failing, false); });
    test::WriteTestFile(dir.Path() / "a.kavoproj", R"({"name": "A", "settings": {"gameModule": "First"}})");
    test::WriteTestFile(dir.Path() / "b.kavoproj", R"({"name": "B", "settings": {"gameModule": "Failing"}})");

    Engine engine;
    ASSERT_TRUE(engine.OpenProject(dir / "a.kavoproj"));
    EXPECT_EQ(first.initialized, 1);
    ASSERT_NE(engine.GetGameModule(), nullptr);
    EXPECT_TRUE(log.Has("Project 'A' opened; game module 'First' loaded"));

    // The swap is not undone when the new module fails. The first module has been shut down and
    // destroyed by then, so the engine is left with none.
    EXPECT_FALSE(engine.OpenProject(dir / "b.kavoproj"));
    EXPECT_EQ(first.shutdowns, 1);
    EXPECT_EQ(first.destroyed, 1);
    EXPECT_EQ(failing.initialized, 1);
    EXPECT_EQ(failing.shutdowns, 0);  // never shut down: it never ran
    EXPECT_EQ(failing.destroyed, 1);
    EXPECT_EQ(engine.GetGameModule(), nullptr);
    EXPECT_TRUE(log.Has("Game module 'Failing' Initialize() failed"));

    // An unreadable path changes nothing.
    ASSERT_TRUE(engine.OpenProject(dir / "a.kavoproj"));
    // Unlike a failed Initialize(), a project file that cannot be read leaves the running module
    // where it is.
    EXPECT_FALSE(engine.OpenProject(dir / "missing.kavoproj"));
    EXPECT_NE(engine.GetGameModule(), nullptr);
}

// The caller passes the entities that the new scene replaces, and they may go only once the load
// has succeeded.
TEST(SceneReplacementTest, FailedLoadKeepsTheWorldAndGoodLoadReplaces) {
    test::TempDir dir;
    test::LogCapture log;
    core::World world;
    const EntityID old = world.CreateEntity();
    world.AddComponent(old, Transform{});
    const std::vector<EntityID> replaced{old};

    // An empty file, JSON cut off in the middle, and valid JSON whose position is a string. The
    // last fails only when an entity's data is read, so the count of 1 also shows that no
    // half-loaded entity stays behind.
    for (const char* bad : {"", "{\"entities\": [", R"({"entities": [{"Transform": {"position": "x"}}]})"}) {
        test::WriteTestFile(dir.Path() / "bad.kavoscene", bad);
        // The source is User because the temporary files are named by absolute paths, which are
        // refused when a project names them.
        EXPECT_FALSE(LoadSceneReplacing(world, dir / "bad.kavoscene", replaced, core::VfsPathSource::User)) << bad;
        EXPECT_TRUE(world.IsAlive(old)) << bad;
        EXPECT_EQ(world.GetAliveCount(), 1u) << bad;
    }
    EXPECT_FALSE(LoadSceneReplacing(world, dir / "missing.kavoscene", replaced, core::VfsPathSource::User));
    EXPECT_TRUE(world.IsAlive(old));

    test::WriteTestFile(dir.Path() / "good.kavoscene", kScene);
    ASSERT_TRUE(LoadSceneReplacing(world, dir / "good.kavoscene", replaced, core::VfsPathSource::User));
    EXPECT_FALSE(world.IsAlive(old));
    // One entity went and one came. Had the scene been added on top of the old world, the count
    // would be 2.
    EXPECT_EQ(world.GetAliveCount(), 1u);
}

}  // namespace
}  // namespace kavo::app
