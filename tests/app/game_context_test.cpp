// What a game module gets from a windowed engine: the engine is brought up
// in process (in a child run beside a private copy of this executable, so its
// Saved folder is the test's own) with a module that records its context.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/app/engine.h"
#include "engine/app/game_context.h"
#include "engine/app/game_module_registry.h"
#include "tests/common/child_run.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::app {
namespace {

// The engine creates the module through the registry, so the test has no direct hold on it; the
// context is passed out through this global. It stays empty until Initialize has run, which the
// test checks before reading it.
std::optional<GameContext> g_recorded;

// Keeps a copy of the context, as the reference is only known to hold during the call, and returns
// true so that the engine goes on starting up.
class ContextProbe : public IGameModule {
public:
    bool Initialize(const GameContext& context) override {
        g_recorded = context;
        return true;
    }
    void FixedUpdate(double) override {}
    void Update() override {}
    void Shutdown() override {}
};

TEST(GameContextTest, WindowedModuleGetsRendererWeatherEngineWorldAndTheRest) {
    // The parent only provides a display, runs the child and checks its log. Everything after this
    // block runs in the child.
    if (!test::IsChildRun()) {
        ASSERT_TRUE(test::XvfbDisplay::Ensure());
        test::TempDir dir;
        const std::string log = test::RunModuleProjectInCopy(dir.Path(), "p/probe.kavoproj", "Probe", "ContextProbe",
                                                             {test::kValidationLayerEnv});
        EXPECT_NE(log.find("[App] Project 'Probe' opened; game module 'ContextProbe' loaded"), std::string::npos)
            << log;
        test::ExpectValidationClean(log);
        return;
    }

    // The factory must be registered before Initialize, which opens the project and creates the
    // module by this name.
    GameModuleRegistry::Get().Register("ContextProbe", [] { return std::make_unique<ContextProbe>(); });
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    // The strings own the characters argv points to, so they must live as long as argv is in use.
    std::string args[] = {exe, "--project=p/probe.kavoproj", "--frames=2", "--mobile-tier=low"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
    Engine engine;
    ASSERT_TRUE(engine.Initialize(4, argv));
    ASSERT_TRUE(g_recorded.has_value());
    const GameContext& c = *g_recorded;
    ASSERT_NE(engine.GetRenderer(), nullptr);
    EXPECT_EQ(c.world, engine.GetWorld());
    EXPECT_EQ(c.renderer, engine.GetRenderer());
    EXPECT_EQ(c.weather, engine.GetWeather());
    // Checked for null first, because two null pointers would pass the comparisons below.
    ASSERT_NE(engine.GetCloth(), nullptr);
    ASSERT_NE(engine.GetRope(), nullptr);
    EXPECT_EQ(c.cloth, engine.GetCloth());
    EXPECT_EQ(c.rope, engine.GetRope());
    EXPECT_EQ(c.engine, &engine);
    EXPECT_NE(c.world, nullptr);
    EXPECT_NE(c.weather, nullptr);
    EXPECT_EQ(c.reserved, nullptr);
    EXPECT_EQ(c.network, nullptr);  // an offline game
    EXPECT_EQ(c.savedDir, engine.GetSavedDir());
    EXPECT_EQ(c.mobileTier, engine.GetMobileTier());
    // Rules out -1, so the equality above can't pass on that value alone.
    EXPECT_NE(c.mobileTier, -1);
    ASSERT_TRUE(static_cast<bool>(c.requestQuit));
    c.requestQuit(0);
    EXPECT_TRUE(engine.IsShutdownRequested());
    EXPECT_EQ(engine.GetExitCode(), 0);
    // The codes arrive as 0, 1, 0 and the result is 1: a failure replaces an earlier success, but
    // not the reverse.
    c.requestQuit(1);
    c.requestQuit(0);
    EXPECT_EQ(engine.GetExitCode(), 1) << "a failed end is not undone by a later ordinary one";
    // Run is entered with the quit already requested and must still return, so that Shutdown can
    // follow.
    engine.Run();
    engine.Shutdown();
}

}  // namespace
}  // namespace kavo::app
