// The script host's HUD and menu slots on a windowed engine (Xvfb, lavapipe)
// brought up in process in a child copy: the HUD's texts, health, score and
// elements; full screen; script menus registered, redefined, shown, pushed, popped and
// hidden; the menu limit; and a Lua menu whose action, status and row value
// redefine it, then outlives the Lua engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/input/input_system.h"
#include "engine/scripting/lua_engine.h"
#include "engine/scripting/script_host.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/screens/hud_screen.h"
#include "engine/ui/screens/menu_screen.h"
#include "engine/ui/screens/screen_manager.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/progress_bar.h"
#include "tests/app/in_process_engine.h"
#include "tests/common/child_run.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/common/xvfb_display.h"

namespace kavo::app {
namespace {

// Each test here is written once but runs in two processes: the parent starts a child copy and
// judges it by its exit code, and the child runs the body. There the body builds a WindowedEngine
// from a command line and then works from both ends. It calls the script host's slots, or lets a
// Lua script call them, and reads the result from the screen objects the engine owns. The first
// two tests never call Run, so nothing but the slot calls changes the state between two checks.
// The third runs a few frames to start its script, then feeds input to the menu and draws it by
// hand.
std::filesystem::path ExeDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// In the parent: reruns the test in a child copy with a display; true there.
bool RunWindowedChild() {
    // The child gets false and goes on into the test body; the parent gets true, and the caller
    // must then return at once, because only the child should bring up an engine.
    if (test::IsChildRun()) {
        return false;
    }
    // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which does not compile
    // in a function returning bool.
    EXPECT_TRUE(test::XvfbDisplay::Ensure());
    // The folder has to outlive the child that runs from it, so it is declared before the run and
    // goes away only when this function returns.
    test::TempDir dir;
    const test::ProcessResult r = test::RunCurrentTestInCopy(dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return true;
}

// The command line of a windowed engine of two frames, with `extra`.
std::vector<std::string> WindowedArgs(const std::vector<std::string>& extra) {
    // The program path stands first, as argv[0] would. The extras follow, so a test that passes
    // its own --frames puts it after the --frames=2 given here.
    std::vector<std::string> args = {(ExeDir() / "app_tests").string(), "--frames=2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A windowed engine in this process, shut down at the end.
class WindowedEngine : public test_support::InProcessEngine {
public:
    explicit WindowedEngine(std::vector<std::string> extra = {}) : InProcessEngine(WindowedArgs(extra)) {}
};

// The ids come out bottom first: a menu pushed over the HUD reads {5, 64}.
std::vector<std::uint8_t> StackIds(const screens::ScreenManager& screens) {
    std::vector<std::uint8_t> ids;
    for (const screens::Screen* screen : screens.GetStack()) {
        ids.push_back(screen->GetId());
    }
    return ids;
}

// Copies the label texts, so the result stays valid when a redefinition replaces the menu's rows.
std::vector<std::string> Labels(const screens::MenuScreen& menu) {
    std::vector<std::string> labels;
    for (const screens::MenuItem& item : menu.GetItems()) {
        labels.push_back(item.label);
    }
    return labels;
}

TEST(EngineScriptScreensTest, HudSlotsWriteTheHudOnScreenFiveAndFullScreenFollowsTheWindow) {
    if (RunWindowedChild()) {
        return;
    }
    WindowedEngine engine;
    ASSERT_TRUE(engine.Ok());
    ASSERT_NE(engine.Get().GetScreens(), nullptr);
    // The cast gives null both when no screen has the id and when that screen is not a HUDScreen,
    // so one check covers both.
    auto* hud = dynamic_cast<screens::HUDScreen*>(engine.Get().GetScreens()->FindScreen(screens::kHudScreenId));
    ASSERT_NE(hud, nullptr);
    ASSERT_NE(hud->healthBar, nullptr) << "the HUD is stacked with its widgets";
    scripting::ScriptHost host = engine.Get().MakeScriptHost();

    // Health is held to 0..1: 1.7 is stored as 1, -2 as 0, and 0.25 passes unchanged. All three
    // results are exact in binary, so comparing floats for equality is sound.
    for (const auto& [given, stored] : {std::pair{1.7f, 1.0f}, std::pair{-2.0f, 0.0f}, std::pair{0.25f, 0.25f}}) {
        host.hudHealth(given);
        EXPECT_EQ(hud->health, stored) << given;
        EXPECT_EQ(hud->healthBar->value, stored) << given;
    }
    // Slot 0 is the objective, which gains brackets around its text; slot 1 is the cooldown, shown
    // as given.
    host.hudText(0, "Hold the ruin");
    host.hudText(1, "Dash ready");
    EXPECT_EQ(hud->objectiveText->text, "[ Hold the ruin ]");
    EXPECT_EQ(hud->cooldownText->text, "Dash ready");
    // The score is set before the label, so the label call has to rebuild the text from the stored
    // 7. The later 42 must in turn keep the label.
    host.hudScore(7);
    host.hudScoreLabel("Coins");
    EXPECT_EQ(hud->goldText->text, "Coins: 7") << "the label shows at once with the current score";
    host.hudScore(42);
    EXPECT_EQ(hud->goldText->text, "Coins: 42");
    host.hudBanner("Round 2", 3.0f);
    EXPECT_EQ(hud->bannerText->text, "Round 2");
    // The timer still holds the full 3 seconds because no frame has run since the call.
    EXPECT_EQ(hud->bannerTimer, 3.0f);

    // The name "minimap" stands for element 4. An unknown name is reported by the return value.
    EXPECT_TRUE(host.hudShow("minimap", false));
    EXPECT_EQ(hud->GetElementWidget(4)->visibility, ui::Visibility::Hidden);
    EXPECT_TRUE(host.hudShow("minimap", true));
    EXPECT_EQ(hud->GetElementWidget(4)->visibility, ui::Visibility::Visible);
    EXPECT_FALSE(host.hudShow("bogus", true));

    EXPECT_FALSE(host.isFullscreen()) << "a windowed run without --game";
    host.setFullscreen(true);
    EXPECT_TRUE(host.isFullscreen());
    // The window is asked as well, so a host that merely remembered the flag would fail here.
    EXPECT_TRUE(engine.Get().GetWindow().IsFullscreen());
    host.setFullscreen(false);
    EXPECT_FALSE(host.isFullscreen());
}

TEST(EngineScriptScreensTest, MenusAreRegisteredOncePerNameUpToId255AndDriveTheStack) {
    if (RunWindowedChild()) {
        return;
    }
    WindowedEngine engine;
    ASSERT_TRUE(engine.Ok());
    screens::ScreenManager& manager = *engine.Get().GetScreens();
    scripting::ScriptHost host = engine.Get().MakeScriptHost();
    // The engine has registered screens of its own, so later counts are compared with this one.
    const std::size_t registered = manager.GetRegisteredCount();

    scripting::MenuSpec first;
    first.title = "First";
    // Differs from the 0.6 a menu gets when its spec names no backdrop, so the redefinition below
    // can show that the old value does not linger.
    first.backdrop = 0.9f;
    first.status = [] { return std::string("status"); };
    first.info = {"line"};
    // The fields after the label are action, adjust and value. A row with either of the last two
    // becomes an option and comes out with both: "Volume" gives only a value, "Speed" only an
    // adjust.
    first.items.push_back({"Play", [] {}, {}, {}});
    first.items.push_back({"Volume", [] {}, {}, [] { return std::string("5"); }});
    first.items.push_back({"Speed", {}, [](std::int32_t) {}, {}});
    host.defineMenu("main", first);
    screens::MenuScreen* menu = engine.Get().FindScriptMenu("main");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetId(), 64);
    EXPECT_EQ(menu->title, "First");
    EXPECT_EQ(menu->backdrop, 0.9f);
    ASSERT_EQ(Labels(*menu), (std::vector<std::string>{"Play", "Volume", "Speed"}));
    // Read only before the next defineMenu, which replaces the menu's rows.
    const std::vector<screens::MenuItem>& rows = menu->GetItems();
    EXPECT_TRUE(rows[0].action && !rows[0].value && !rows[0].adjust) << "a plain row";
    EXPECT_TRUE(!rows[1].action && rows[1].value && rows[1].adjust) << "an option; its action unused";
    EXPECT_EQ(rows[1].value(), "5");
    ASSERT_TRUE(rows[2].value && rows[2].adjust);
    EXPECT_EQ(rows[2].value(), "") << "the stand-in value";

    scripting::MenuSpec second;
    second.title = "Second";
    second.items.push_back({"Only", [] {}, {}, {}});
    host.defineMenu("main", second);
    EXPECT_EQ(engine.Get().FindScriptMenu("main"), menu) << "one screen for the name";
    EXPECT_EQ(menu->title, "Second");
    EXPECT_EQ(menu->backdrop, 0.6f);
    EXPECT_EQ(Labels(*menu), std::vector<std::string>{"Only"});
    // A single plain row leaves only the activation hint; with two rows, as at the end of the Lua
    // test, "Up/Down select" comes before it.
    EXPECT_EQ(menu->FooterText(), "Enter / A / click") << "no status, info, options or back left over";
    EXPECT_EQ(manager.GetRegisteredCount(), registered + 1);

    // With true the menu goes on top of what is stacked; with false, further down, it replaces the
    // stack, leaving {64} without the HUD. hideMenus then has to bring the HUD back, not just pop.
    EXPECT_TRUE(host.showMenu("main", true));
    EXPECT_EQ(StackIds(manager), (std::vector<std::uint8_t>{5, 64}));
    host.popMenu();
    EXPECT_EQ(StackIds(manager), std::vector<std::uint8_t>{5});
    host.popMenu();
    EXPECT_EQ(StackIds(manager), std::vector<std::uint8_t>{5}) << "the HUD is never popped";
    EXPECT_TRUE(host.showMenu("main", false));
    EXPECT_EQ(StackIds(manager), std::vector<std::uint8_t>{64});
    host.hideMenus();
    EXPECT_EQ(StackIds(manager), std::vector<std::uint8_t>{5});
    // Names are case-sensitive, and a failed show leaves the stack as it was.
    EXPECT_FALSE(host.showMenu("Main", true));
    EXPECT_EQ(StackIds(manager), std::vector<std::uint8_t>{5});

    // Names 2..192 take ids 65..255; the 193rd is refused (the script is
    // told), redefinitions go on.
    for (int i = 2; i <= 192; ++i) {
        EXPECT_TRUE(host.defineMenu("m" + std::to_string(i), second));
    }
    ASSERT_NE(engine.Get().FindScriptMenu("m192"), nullptr);
    // Menu number i has id 63 + i, so the 192nd gets 63 + 192 = 255, the largest value a
    // std::uint8_t id can hold.
    EXPECT_EQ(engine.Get().FindScriptMenu("m192")->GetId(), 255);
    EXPECT_FALSE(host.defineMenu("m193", second));
    EXPECT_EQ(engine.Get().FindScriptMenu("m193"), nullptr);
    EXPECT_EQ(manager.GetRegisteredCount(), registered + 192);
    // A known name needs no new id, so it can still be redefined when all of them are taken.
    EXPECT_TRUE(host.defineMenu("main", first));
    EXPECT_EQ(Labels(*menu), (std::vector<std::string>{"Play", "Volume", "Speed"}));
}

TEST(EngineScriptScreensTest, ALuaMenuRedefinedByItsOwnCallbacksShowsTheNewRowsAndOutlivesLua) {
    if (RunWindowedChild()) {
        return;
    }
    // The files go beside the running copy and must exist before the engine is built, since its
    // command line names the project.
    test::WriteTestFile(ExeDir() / "p" / "m.kavoproj",
                        R"({"name": "M", "settings": {"startupScene": "p/m.kavoscene"}})");
    test::WriteTestFile(ExeDir() / "p" / "m.kavoscene", R"({"version": 2, "entities": [{"Name": "Menu",
        "Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
        "Script": {"path": "p/m.lua"}}]})");
    // In Lua a local function is visible only to code after it, so third comes before second, and
    // second before OnCreate. The 'after' line is logged once second() has replaced the row whose
    // action is still running, which shows that the running callback survives.
    test::WriteTestFile(ExeDir() / "p" / "m.lua", R"(
        local function third()
            kavo.defineMenu('main', {title = 'Third', items = {{label = 'Done'}, {label = 'Last'}}})
        end
        local function second()
            kavo.defineMenu('main', {title = 'Second', status = function() third() return 'live' end,
                items = {{label = 'Again', action = function() kavo.log('again') end}, {label = 'Back'},
                         {label = 'Redraw', value = function() third() return 'gone' end}}})
        end
        return { OnCreate = function()
            kavo.defineMenu('main', {title = 'First', items = {
                {label = 'Start', action = function() kavo.log('start'); second(); kavo.log('after') end},
                {label = 'Quit'}}})
            kavo.pushMenu('main')
        end })");
    WindowedEngine engine({"--project=p/m.kavoproj", "--frames=3"});
    ASSERT_TRUE(engine.Ok());
    // Runs the script's OnCreate, which defines and pushes the menu. The engine stays up after Run
    // returns, so the test can drive the menu itself.
    engine.Get().Run();
    screens::MenuScreen* menu = engine.Get().FindScriptMenu("main");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(engine.Get().GetScreens()->GetTopScreen(), menu);
    ASSERT_EQ(Labels(*menu), (std::vector<std::string>{"Start", "Quit"}));

    // Enter on the first row: its action replaces every row while it runs.
    test::LogCapture log;
    // The test's own input, so the menu sees only the keys set here.
    core::InputSystem input;
    menu->HandleInput(input, 1.0f, 1.0f, 0.0f, 0.0f, false);  // the first call only looks
    input.SetKeyDown(core::KeyCode::Enter, true);
    menu->HandleInput(input, 1.0f, 1.0f, 0.0f, 0.0f, false);
    EXPECT_TRUE(log.Has("[Lua] start"));
    EXPECT_TRUE(log.Has("[Lua] after")) << "the action ran to its end";
    EXPECT_EQ(menu->title, "Second");
    ASSERT_EQ(Labels(*menu), (std::vector<std::string>{"Again", "Back", "Redraw"}));
    // "Again" now stands where "Start" was; had the same press been passed on to the new rows, it
    // would have logged this.
    EXPECT_FALSE(log.Has("[Lua] again")) << "the press acted once";

    // Drawing runs the status and the Redraw row's value, each redefining the
    // menu while Draw reads it: the new rows come once the drawing is over.
    const screens::MenuItem again = menu->GetItems()[0];
    ui::DrawList list;
    menu->Draw(list);
    EXPECT_EQ(menu->title, "Third");
    ASSERT_EQ(Labels(*menu), (std::vector<std::string>{"Done", "Last"}));

    // The menu outlives the Lua state: its callbacks then do nothing.
    again.action();
    // The menu no longer has this row, but the copy taken before the drawing still reaches its Lua
    // function while Lua is up.
    EXPECT_TRUE(log.Has("[Lua] again"));
    // Drops the line just logged, so the last log check sees only what comes after the shutdown.
    log.Clear();
    engine.Get().GetLua()->Shutdown();
    again.action();
    // Enter is still down from the first press. The menu has to see it up once before a second
    // press can count as new.
    input.SetKeyDown(core::KeyCode::Enter, false);
    menu->HandleInput(input, 1.0f, 1.0f, 0.0f, 0.0f, false);
    input.SetKeyDown(core::KeyCode::Enter, true);
    menu->HandleInput(input, 1.0f, 1.0f, 0.0f, 0.0f, false);
    EXPECT_FALSE(log.Contains("again"));
    EXPECT_EQ(menu->FooterText(), "Up/Down select  *  Enter / A / click");
}

}  // namespace
}  // namespace kavo::app
