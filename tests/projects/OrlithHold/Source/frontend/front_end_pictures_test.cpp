// The game's screens whose text must not run into other text, drawn by the
// renderer and compared with their baselines: SETTINGS (eight rows under
// the title), JOIN GAME with a 64-character server address, and the roster
// board held open with Tab in a match.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/command_line.h"
#include "engine/core/ecs/world.h"
#include "engine/core/input/input_system.h"
#include "engine/physics/physics_world.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/screens/hud_screen.h"
#include "engine/ui/screens/menu_screen.h"
#include "engine/ui/screens/screen_manager.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"
#include "tests/projects/OrlithHold/orlith_test_support.h"
#include "tests/ui/canvas_capture.h"

namespace orlith {
namespace {

using kavo::core::InputSystem;
using kavo::core::KeyCode;
using kavo::screens::MenuScreen;

// Declared ahead because the two types need each other: Picture's callback takes the fixture, and
// the fixture uses Picture as its test parameter.
class FrontEndPictures;

// One case of the suite. The name becomes the PNG's file name and the end of the test's name, so
// it must be unique and hold only letters, digits and underscores.
struct Picture {
    const char* name;
    // Brings the front end to the screen the picture shows and returns it.
    std::function<kavo::screens::Screen*(FrontEndPictures&)> show;
};

class FrontEndPictures : public ::testing::TestWithParam<Picture> {
public:
    // The HUD is registered before it is pushed, since a push gives only the id, and it goes in
    // before StartFrontEnd so that the menus lie above it.
    void SetUp() override {
        ASSERT_TRUE(physics.Init({}));
        screens.RegisterScreen(std::make_unique<kavo::screens::HUDScreen>());
        screens.PushScreen(5);
        kavo::core::CommandLine::Get().Parse(0, nullptr);
        kavo::app::GameContext context;
        context.world = &world;
        context.physics = &physics;
        context.screens = &screens;
        // A fresh directory for each test keeps a profile saved elsewhere from changing the
        // picture.
        context.savedDir = saved.Str();
        ASSERT_TRUE(module.Initialize(context));
        module.StartFrontEnd();
        InputSystem::Get().BeginFrame();
    }
    // The input system outlives the fixture, and the roster picture leaves Tab held, so the keys
    // are released here for the next test.
    void TearDown() override {
        module.Shutdown();
        InputSystem::Get().SetKeyDown(KeyCode::Tab, false);
        InputSystem::Get().SetKeyDown(KeyCode::Enter, false);
        InputSystem::Get().BeginFrame();
    }
    // Runs a menu row as the menu does.
    static void Activate(const MenuScreen* menu, const std::string& label) {
        for (const auto& item : menu->GetItems()) {
            if (item.label == label) {
                item.adjust ? item.adjust(1) : item.action();
                // Leaves at once: the callback may have changed the menu's rows, so the loop must
                // not go on over them.
                return;
            }
        }
        ADD_FAILURE() << "no row " << label;
    }
    // Null when the top screen is not a menu, as with the HUD in a match.
    MenuScreen* Top() const { return dynamic_cast<MenuScreen*>(screens.GetTopScreen()); }
    void Frame() {
        clock += 1.0 / 60.0;
        module.RunFrame(clock);
        // Comes after RunFrame, so input set before Frame() is still there for the module to read.
        InputSystem::Get().BeginFrame();
    }

    kavo::test::TempDir saved;
    kavo::test::ScopedVfsRoot sourceRoot{test::SourceRoot()};
    kavo::core::World world;
    kavo::physics::PhysicsWorld physics;
    kavo::screens::ScreenManager screens;
    OrlithHold module;
    double clock = 100.0;
};

kavo::screens::Screen* Settings(FrontEndPictures& f) {
    f.Activate(f.Top(), "Settings");
    return f.Top();
}

kavo::screens::Screen* JoinWithALongAddress(FrontEndPictures& f) {
    f.Activate(f.Top(), "Join Game");
    f.Frame();
    f.Activate(f.Top(), "Server");
    // 42 characters and 40 sevens make 82, more than the 64 that are shown, so the field is full
    // and 22 of the sevens remain.
    InputSystem::Get().AppendTypedText("orlith-hold-east.servers.example.net:27015" + std::string(40, '7'));
    f.Frame();
    return f.Top();
}

kavo::screens::Screen* RosterInAMatch(FrontEndPictures& f) {
    f.Activate(f.Top(), "Play vs Bots");
    f.Activate(f.Top(), "Start");
    // Tab stays down after this function returns; TearDown releases it.
    InputSystem::Get().SetKeyDown(KeyCode::Tab, true);
    f.Frame();
    auto* hud = dynamic_cast<kavo::screens::HUDScreen*>(f.screens.FindScreen(5));
    // The elements the game hides when it has a renderer, and the HUD's own
    // frame, which hands the board its rows.
    for (const char* element : {"health", "mana", "ammo", "minimap", "compass", "score"}) {
        (void)hud->SetElementVisible(element, false);
    }
    // Zero seconds, so the HUD takes over its rows without its timers moving.
    hud->Update(0.0);
    return hud;
}

// Draws just the screen that show() returned, not the whole stack. The PNG goes to a temporary
// directory, so a run never writes over the baseline.
TEST_P(FrontEndPictures, MatchesItsBaseline) {
    kavo::screens::Screen* screen = GetParam().show(*this);
    ASSERT_NE(screen, nullptr);
    kavo::ui::DrawList list;
    screen->Draw(list);
    kavo::test::TempDir dir;
    const std::string file = std::string(GetParam().name) + ".png";
    kavo::test::CaptureCanvas(list.commands, dir / file);
    const std::filesystem::path baseline =
        std::filesystem::path(test::SourceRoot()) / "tests/projects/OrlithHold/Source/frontend/baselines" / file;
    const kavo::test::ImageDifference diff = kavo::test::CompareWithBaseline(dir / file, baseline, 8);
    EXPECT_TRUE(diff.Matches()) << file << ": " << diff.Describe();
}

INSTANTIATE_TEST_SUITE_P(Screens, FrontEndPictures,
                         ::testing::Values(Picture{"settings", Settings},
                                           Picture{"join_long_address", JoinWithALongAddress},
                                           Picture{"roster", RosterInAMatch}),
                         [](const ::testing::TestParamInfo<Picture>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orlith
