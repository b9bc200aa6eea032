#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engine/app/game_module_registry.h"
#include "engine/app/online/health_window.h"
#include "engine/app/startup/cook_options.h"
#include "engine/app/startup/install_id.h"
#include "engine/core/command_line.h"
#include "engine/tools/cook_settings.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

void ParseArgs(std::vector<const char*> args) {
    args.insert(args.begin(), "KavoEngine");
    core::CommandLine::Get().Parse(static_cast<int>(args.size()), args.data());
}

TEST(CookOptionsTest, InvalidListKeepsMaskAndSkipsTier) {
    test::LogCapture log;
    tools::GetCookSettings() = {};
    ParseArgs({"--cook-textures=BC7 , astc,etc2", "--cook-mobile-tier=high"});
    ASSERT_TRUE(ApplyCookOptions());
    EXPECT_EQ(tools::GetCookSettings().textureFormats, 7u);
    EXPECT_EQ(tools::GetCookSettings().cookTier, 2);

    ParseArgs({"--cook-textures=png", "--cook-mobile-tier=low"});
    EXPECT_FALSE(ApplyCookOptions());
    EXPECT_EQ(tools::GetCookSettings().textureFormats, 7u);
    EXPECT_EQ(tools::GetCookSettings().cookTier, 2);  // the tier was never read
    EXPECT_TRUE(log.Has("--cook-textures='png': expected a comma list of bc7/astc/etc2, or all/none/default"));
}

class NullModule : public IGameModule {
public:
    explicit NullModule(int tag) : tag(tag) {}
    bool Initialize(const GameContext&) override { return true; }
    void FixedUpdate(double) override {}
    void Update() override {}
    void Shutdown() override {}
    int tag;
};

TEST(GameModuleRegistryTest, LaterRegistrationReplacesAndNamesAreExact) {
    GameModuleRegistry& registry = GameModuleRegistry::Get();
    registry.Register("TestModule", [] { return std::make_unique<NullModule>(1); });
    registry.Register("TestModule", [] { return std::make_unique<NullModule>(2); });
    const GameModuleFactory* factory = registry.Find("TestModule");
    ASSERT_NE(factory, nullptr);
    auto module = (*factory)();
    EXPECT_EQ(static_cast<NullModule*>(module.get())->tag, 2);
    EXPECT_EQ(registry.Find("testmodule"), nullptr);
}

// A stored id is used only when it has the id's form (16 lower-case hex
// digits); anything else is replaced by a new id, written to the file.
TEST(InstallIdTest, OnlyAWellFormedIdIsKept) {
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "install_id.txt", "0123456789abcdef");
    EXPECT_EQ(LoadOrCreateInstallId(dir.Str()), "0123456789abcdef");
    for (const char* bad : {"", "user-42", "0123456789ABCDEF", "0123456789abcdef\n", "0123456789abcde"}) {
        SCOPED_TRACE(bad);
        test::WriteTestFile(dir.Path() / "install_id.txt", bad);
        const std::string fresh = LoadOrCreateInstallId(dir.Str());
        EXPECT_TRUE(IsValidInstallId(fresh));
        EXPECT_NE(fresh, bad);
        EXPECT_EQ(test::ReadTestFile(dir.Path() / "install_id.txt"), fresh);
    }
}

// An id that cannot be stored (a folder in the file's place, a Saved path
// inside a regular file) still serves this run, and the failure is said.
TEST(InstallIdTest, AnIdThatCannotBeStoredIsKeptForTheRunWithAWarning) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "folder" / "install_id.txt");
    test::WriteTestFile(dir.Path() / "file", "x");
    const struct {
        std::string savedDir;
        std::string reason;
    } cases[] = {
        {dir / "folder", "not a regular file"},
        {dir / "file/Saved", "mkdir failed: Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savedDir);
        test::LogCapture log;
        const std::string id = LoadOrCreateInstallId(c.savedDir);
        EXPECT_TRUE(IsValidInstallId(id));
        EXPECT_TRUE(log.Has("Install id not stored in '" + c.savedDir + "/install_id.txt' (" + c.reason +
                            "); it holds for this run only"))
            << (log.Lines().empty() ? "" : log.Lines().back().message);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "folder" / "install_id.txt"));
    EXPECT_EQ(test::ReadTestFile(dir.Path() / "file"), "x");
}

TEST(HealthWindowTest, FrameStatisticsFromWindow) {
    HealthSnapshot s;
    FillFrameStatistics(s, {});
    EXPECT_EQ(s.frameBusyMsAvg, 0.0);
    EXPECT_EQ(s.framePeriodMsAvg, 0.0);
    FillFrameStatistics(s, HealthWindow{.busyMsSum = 30.0, .busyMsMax = 20.0, .periodMsSum = 50.0, .frames = 3});
    EXPECT_DOUBLE_EQ(s.frameBusyMsAvg, 10.0);
    EXPECT_DOUBLE_EQ(s.frameBusyMsMax, 20.0);
    EXPECT_DOUBLE_EQ(s.framePeriodMsAvg, 50.0 / 3);
}

}  // namespace
}  // namespace kavo::app

#include "engine/app/engine.h"
#include "engine/core/render/quality_preset.h"

namespace kavo::app {
namespace {

TEST(MobileTierTest, CommandsFollowTheTierSettings) {
    core::QualitySettings desktop;
    desktop.aurora = true;
    desktop.gpuCulling = true;
    desktop.taa = true;
    desktop.ssr = true;
    desktop.godrays = true;
    desktop.aerial = true;
    desktop.postFx = true;
    EXPECT_EQ(MakeMobileTierCommands(desktop), (std::vector<std::string>{"r.vsm 0", "r.ddgi 0"}));

    core::QualitySettings low;
    low.renderScale = 0.5f;
    low.shadowCascades = 2;
    low.bloom = false;
    const std::vector<std::string> commands = MakeMobileTierCommands(low);
    const std::vector<std::string> expected{"r.renderScale 0.50",
                                            "r.upscale 0",
                                            "r.aurora.global 0",
                                            "r.aurora.probes 0",
                                            "r.aurora.surfacecache.enabled 0",
                                            "r.aurora.indirect 0",
                                            "r.vsm 0",
                                            "r.ddgi 0",
                                            "r.cull 0",
                                            "r.shadow.cascades 2",
                                            "r.taa 0",
                                            "r.bloom 0",
                                            "r.ssr 0",
                                            "r.fog.godrays 0",
                                            "r.aerial 0",
                                            "r.lensflare 0",
                                            "r.vignette 0",
                                            "r.dither 0"};
    EXPECT_EQ(commands, expected);
}

}  // namespace
}  // namespace kavo::app
