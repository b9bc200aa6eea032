// Project settings carried into a running engine: the renderer console lines
// each anti-aliasing and shadow setting issues, the input-binding warnings,
// and one "Project" input map however many projects open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/console/console_system.h"
#include "engine/core/input/input_map.h"
#include "engine/core/input/input_system.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

// The lines the stand-ins below received; process-wide, as the console is.
std::vector<std::string>& Issued() {
    static std::vector<std::string> lines;
    return lines;
}

class ProjectSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stand-ins for the renderer's commands record what the project issued.
        for (const char* name : {"r.taa", "r.fxaa", "r.shadow.cascades"}) {
            core::ConsoleSystem::Get().RegisterCommand(name, "", [name](const core::ConsoleArgs& args) {
                std::string line = name;
                for (const std::string& arg : args) {
                    line += " " + arg;
                }
                Issued().push_back(line);
                return std::string();
            });
        }
    }

    // The engine here is never started, so it never shuts down either: take
    // its "Project" map off the process-wide input stack for the next test.
    void TearDown() override { core::InputSystem::Get().RemoveMap("Project"); }

    // Opens a project without a game module (the engine has no world, so no
    // scene loads) and returns the console lines it issued.
    std::vector<std::string> Open(const std::string& settings) {
        Issued().clear();
        test::WriteTestFile(dir.Path() / "p.kavoproj", R"({"name": "P", "settings": {)" + settings + "}}");
        EXPECT_TRUE(engine.OpenProject(dir / "p.kavoproj"));
        return Issued();
    }

    test::TempDir dir;
    test::ScopedEnv userData{"XDG_DATA_HOME", dir / "userdata"};
    test::LogCapture log;
    Engine engine;
};

TEST_F(ProjectSettingsTest, AntiAliasingAndShadowQualityIssueTheirLinesOnly) {
    using Lines = std::vector<std::string>;
    const struct {
        const char* settings;
        Lines lines;
    } cases[] = {
        {R"("aaMethod": 0, "shadowQuality": 9)", {}},
        {R"("aaMethod": 1, "shadowQuality": 9)", {"r.taa 0", "r.fxaa 1"}},
        {R"("aaMethod": 2, "shadowQuality": 9)", {"r.taa 1", "r.fxaa 0"}},
        {R"("aaMethod": 3, "shadowQuality": 9)", {"r.taa 0", "r.fxaa 0"}},
        {R"("aaMethod": 7, "shadowQuality": 9)", {}},
        {R"("shadowQuality": -1)", {}},
        {R"("shadowQuality": 0)", {"r.shadow.cascades 1"}},
        {R"("shadowQuality": 1)", {"r.shadow.cascades 2"}},
        {R"("shadowQuality": 3)", {}},
        {"", {"r.shadow.cascades 4"}},  // the default quality is 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        EXPECT_EQ(Open(c.settings), c.lines);
    }
}

TEST_F(ProjectSettingsTest, BindingWarningsAndOneProjectMap) {
    (void)Open(R"("inputBindings": [
        {"name": "Move", "axis": true, "source": "Pad:A"},
        {"name": "Look", "axis": true, "source": "padaxis:RightX"},
        {"name": "Jump", "source": "Space"}, {"name": "Jump", "source": "Pad:A"},
        {"name": "Ghost", "source": "NoSuchKey"}])");
    EXPECT_TRUE(log.Has("Project axis 'Move': 'Pad:A' is a pad button, not an axis"));
    EXPECT_FALSE(log.Contains("Project axis 'Look'"));
    EXPECT_TRUE(log.Has("Project input 'Ghost': unknown source 'NoSuchKey'"));
    EXPECT_TRUE(log.Has("Project input: 1 actions, 2 axes"));

    const auto projectMaps = [] {
        const auto& maps = core::InputSystem::Get().Maps();
        return std::count_if(maps.begin(), maps.end(), [](const auto& m) { return m->name == "Project"; });
    };
    ASSERT_EQ(projectMaps(), 1);
    const core::InputMap& first = *core::InputSystem::Get().Maps().back();
    EXPECT_TRUE(std::none_of(first.actions.begin(), first.actions.end(),
                             [](const core::InputAction& a) { return a.name == "Ghost"; }));

    // A second project replaces the map, and so does one without bindings
    // (it gets the default actions).
    (void)Open(R"("inputBindings": [{"name": "Fire", "source": "Mouse:Left"}])");
    ASSERT_EQ(projectMaps(), 1);
    EXPECT_EQ(core::InputSystem::Get().Maps().back()->actions.front().name, "Fire");
    (void)Open(R"("gameModule": "")");  // no module, no bindings: the defaults
    EXPECT_EQ(projectMaps(), 1);
}

}  // namespace
}  // namespace kavo::app
