#include "engine/ui/screens/menu_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/input/input_system.h"
#include "engine/ui/draw_list.h"

namespace kavo::test {
namespace {

using core::KeyCode;
using screens::MenuScreen;

// Drives a menu one frame at a time through its own input system, with an
// identity letterbox (window pixels are canvas units).
class MenuTest : public ::testing::Test {
protected:
    MenuTest() : menu(64, "MENU", 0.5f) {}

    void Frame(const std::function<void(core::InputSystem&)>& hold = {}, bool back = false) {
        input.BeginFrame();
        if (hold) {
            hold(input);
        }
        menu.HandleInput(input, 1.0f, 1.0f, 0.0f, 0.0f, back);
    }
    void Key(KeyCode key, bool down) { Frame([&](core::InputSystem& in) { in.SetKeyDown(key, down); }); }
    void Tap(KeyCode key) {
        Key(key, true);
        Key(key, false);
    }
    void Rows(int n) {
        for (int i = 0; i < n; ++i) {
            menu.AddItem("Row " + std::to_string(i), [this, i] { activated.push_back(i); });
        }
    }
    void Enter() {
        menu.OnEnter();
        Frame();  // primes
    }

    core::InputSystem input;
    MenuScreen menu;
    std::vector<int> activated;
};

TEST_F(MenuTest, SelectionWrapsBothWaysAndHeldKeysMoveOnce) {
    Rows(5);
    int moves = 0;
    menu.SetSounds([&] { ++moves; }, {});
    Enter();
    Tap(KeyCode::Up);
    EXPECT_EQ(menu.GetSelected(), 4);
    Tap(KeyCode::Down);
    EXPECT_EQ(menu.GetSelected(), 0);
    for (int i = 0; i < 10; ++i) {
        Key(KeyCode::S, true);
    }
    EXPECT_EQ(menu.GetSelected(), 1);
    EXPECT_EQ(moves, 3);
}

TEST_F(MenuTest, StickCountsOnlyBeyondHalf) {
    Rows(3);
    Enter();
    struct Case {
        float y;
        int selected;
    };
    for (const Case& c : {Case{-0.5f, 0}, Case{-0.51f, 2}}) {
        Frame([&](core::InputSystem& in) { in.SetGamepadAxis(core::GamepadAxis::LeftY, c.y); });
        Frame([&](core::InputSystem& in) { in.SetGamepadAxis(core::GamepadAxis::LeftY, 0.0f); });
        EXPECT_EQ(menu.GetSelected(), c.selected) << c.y;
    }
}

TEST_F(MenuTest, RowsCentreOnTheirBlock) {
    Rows(3);
    EXPECT_EQ(menu.RowTop(0), 478.0f);
    EXPECT_EQ(menu.RowTop(1), 558.0f);
    EXPECT_EQ(menu.RowTop(2), 638.0f);
    menu.SetInfo({"line"});
    EXPECT_EQ(menu.RowTop(0), 798.0f);
    EXPECT_EQ(menu.RowTop(1), 878.0f);
    EXPECT_EQ(menu.RowTop(2), 958.0f);
}

TEST_F(MenuTest, PrimingIgnoresTheKeyThatOpenedTheMenu) {
    Rows(2);
    input.SetKeyDown(KeyCode::Enter, true);
    menu.OnEnter();
    Frame();
    Frame();
    EXPECT_TRUE(activated.empty());
    Key(KeyCode::Enter, false);
    Key(KeyCode::Enter, true);
    EXPECT_EQ(activated, (std::vector{0}));
}

TEST_F(MenuTest, PointerHoverSelectsAndClicksActivateTheSelectedRow) {
    Rows(3);
    Enter();
    const auto pointer = [&](float x, float y, bool click) {
        Frame([&](core::InputSystem& in) {
            in.SetMousePosition(x, y);
            in.SetMouseButtonDown(core::MouseButton::Left, click);
        });
    };
    pointer(100, 500, false);
    pointer(100, 500, true);  // outside every row: nothing
    pointer(100, 500, false);
    EXPECT_TRUE(activated.empty());
    pointer(960, 560, false);  // moved over row 1
    EXPECT_EQ(menu.GetSelected(), 1);
    pointer(960.5f, 560.4f, false);  // moved by less than 2 pixels: still row 1
    Tap(KeyCode::Down);              // keys move on without the pointer
    EXPECT_EQ(menu.GetSelected(), 2);
    pointer(960.5f, 560.4f, true);  // a click over row 1 activates the selected row
    EXPECT_EQ(activated, (std::vector{2}));
    pointer(1321, 640, false);  // just right of the rows: no hover
    pointer(1320, 640, true);   // ...and the right edge counts
    EXPECT_EQ(activated, (std::vector{2, 2}));
}

TEST_F(MenuTest, OptionsAdjustWithLeftRightAndStepOnActivate) {
    int value = 0;
    int moves = 0;
    int selects = 0;
    menu.AddOption("Volume", [&] { return std::to_string(value); }, [&](std::int32_t d) { value += d; });
    menu.SetSounds([&] { ++moves; }, [&] { ++selects; });
    Enter();
    Tap(KeyCode::Left);
    Tap(KeyCode::D);
    Tap(KeyCode::Right);
    Tap(KeyCode::Space);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(moves, 3);
    EXPECT_EQ(selects, 1);
}

TEST_F(MenuTest, BackRunsOnTheOwnersEdgeOrPadB) {
    int backs = 0;
    menu.SetOnBack([&] { ++backs; });
    Enter();
    Frame({}, true);  // no rows: only back reacts
    Rows(1);
    Frame({}, true);
    Frame([](core::InputSystem& in) { in.SetGamepadButtonDown(core::GamepadButton::B, true); });
    Frame([](core::InputSystem& in) { in.SetGamepadButtonDown(core::GamepadButton::B, true); });
    EXPECT_EQ(backs, 3);
}

TEST_F(MenuTest, AnActionMayClearAndRebuildItsOwnMenu) {
    int rebuilds = 0;
    const std::function<void()> rebuild = [&] {
        ++rebuilds;
        menu.Clear();
        for (int i = 0; i < 4; ++i) {
            menu.AddItem(std::string(200, 'r'), [&] { ++rebuilds; });
        }
    };
    menu.AddItem("Rebuild", rebuild);
    menu.SetSounds([] {}, [] {});
    Enter();
    Tap(KeyCode::Enter);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(menu.GetItems().size(), 4u);
    // The sounds went with Clear; a select that clears the menu stops too.
    menu.SetSounds({}, [&] { menu.Clear(); });
    Tap(KeyCode::Enter);
    EXPECT_TRUE(menu.GetItems().empty());
    EXPECT_EQ(rebuilds, 1);
}

TEST_F(MenuTest, FooterListsOnlyWhatApplies) {
    Rows(1);
    EXPECT_EQ(menu.FooterText(), "Enter / A / click");
    Enter();
    Tap(KeyCode::Up);
    Tap(KeyCode::Down);
    EXPECT_EQ(menu.GetSelected(), 0);
    Rows(1);
    menu.AddOption("Opt", [] { return "x"; }, [](std::int32_t) {});
    menu.SetOnBack([] {});
    EXPECT_EQ(menu.FooterText(), "Up/Down select  *  Left/Right adjust  *  Enter / A / click  *  Esc / B back");
}

TEST_F(MenuTest, DrawsEveryPartInOrder) {
    menu.SetStatus([] { return "status"; });
    menu.SetInfo({"first", "", "third"});
    menu.AddItem("Play", [] {});
    menu.AddOption("Mode", [] { return "abc"; }, [](std::int32_t) {});
    Enter();
    Tap(KeyCode::Down);
    ui::DrawList list;
    menu.Draw(list);
    const auto text = [&](std::size_t i) { return std::get<core::TextData>(list.commands.at(i).payload); };
    ASSERT_EQ(list.Size(), 11u);
    EXPECT_EQ(std::get<core::FilledRectData>(list.commands[0].payload).color, glm::vec4(0.03f, 0.04f, 0.07f, 0.5f));
    EXPECT_EQ(text(1).text, "MENU");
    EXPECT_EQ(text(1).position, glm::vec2(960, 240));
    EXPECT_EQ(text(2).text, "status");
    EXPECT_EQ(text(3).text, "first");
    EXPECT_EQ(text(4).position, glm::vec2(960, 390 + 92));  // the empty line keeps its gap
    EXPECT_EQ(text(5).text, "Play");                        // row 0: centred, not selected
    EXPECT_TRUE(text(5).centered);
    EXPECT_EQ(text(5).color, glm::vec4(0.72f, 0.74f, 0.80f, 1));
    const float top = menu.RowTop(1);
    EXPECT_EQ(std::get<core::FilledRectData>(list.commands[6].payload).rect.y, top);
    EXPECT_EQ(text(7).text, ">");
    EXPECT_EQ(text(7).position, glm::vec2(562, top + 14));
    EXPECT_EQ(text(8).position, glm::vec2(616, top + 14));
    EXPECT_EQ(text(9).text, "< abc >");
    EXPECT_EQ(text(9).position, glm::vec2(1207, top + 16));
    EXPECT_EQ(text(10).text, "Up/Down select  *  Left/Right adjust  *  Enter / A / click");
}

TEST_F(MenuTest, OpaqueFromBackdropPointEight) {
    menu.backdrop = 0.8f;
    EXPECT_TRUE(menu.IsOpaque());
    menu.backdrop = 0.79f;
    EXPECT_FALSE(menu.IsOpaque());
}

}  // namespace
}  // namespace kavo::test
