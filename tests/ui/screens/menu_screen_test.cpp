#include "engine/ui/screens/menu_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/input/input_system.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/text_measure.h"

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

TEST_F(MenuTest, RowsCentreOnTheirBlockUnlessThatMeetsOtherText) {
    // Text the rows keep clear of: the title ends at 316, a status line at
    // 360, info line k at 420 + 46 k, each with 14 units to spare; the footer
    // starts at 1000, 14 units below the last row.
    struct Case {
        const char* name;
        int rows;
        bool status;
        int infoLines;
        float top;    // of row 0
        float pitch;  // row top to row top
    };
    const float squeeze = (986.0f - 480.0f) / (12 * 64 + 11 * 16);
    const Case cases[] = {
        {"three rows", 3, false, 0, 478.0f, 80.0f},
        {"three rows under info", 3, false, 1, 986.0f - 224.0f, 80.0f},
        {"eight rows under the title", 8, false, 0, 330.0f, 80.0f},
        {"seven rows under a status", 7, true, 0, 374.0f, 80.0f},
        {"twelve rows under two info lines", 12, false, 2, 480.0f, 80.0f * squeeze},
    };
    for (const Case& c : cases) {
        MenuScreen m(64, "MENU", 0.5f);
        for (int i = 0; i < c.rows; ++i) {
            m.AddItem("Row", [] {});
        }
        if (c.status) {
            m.SetStatus([] { return "status"; });
        }
        m.SetInfo(std::vector<std::string>(static_cast<std::size_t>(c.infoLines), "line"));
        EXPECT_NEAR(m.RowTop(0), c.top, 1e-3f) << c.name;
        EXPECT_NEAR(m.RowTop(1) - m.RowTop(0), c.pitch, 1e-3f) << c.name;
        EXPECT_LE(m.RowTop(static_cast<std::size_t>(c.rows - 1)) + m.RowHeight(), 986.0f + 1e-3f) << c.name;
    }
}

TEST_F(MenuTest, TheHoveredRowFollowsTheMovedRows) {
    Rows(8);  // moved down under the title
    Enter();
    Frame([&](core::InputSystem& in) { in.SetMousePosition(960.0f, 100.0f); });
    // The bottom of the last row, below where its centred place would end.
    Frame([&](core::InputSystem& in) { in.SetMousePosition(960.0f, menu.RowTop(7) + 60.0f); });
    EXPECT_EQ(menu.GetSelected(), 7);
    Frame([&](core::InputSystem& in) { in.SetMousePosition(960.0f, menu.RowTop(0) + 2.0f); });
    EXPECT_EQ(menu.GetSelected(), 0);
}

TEST_F(MenuTest, ALongValueKeepsItsEndAndStaysClearOfItsLabel) {
    const std::string address(64, '7');
    menu.AddOption("Server", [&] { return address + "_"; }, [](std::int32_t) {});
    menu.AddOption("Name", [] { return std::string("Ada"); }, [](std::int32_t) {});
    for (int selected = 0; selected < 2; ++selected) {
        Enter();  // the server row is selected
        if (selected == 0) {
            Tap(KeyCode::Down);
        }
        ui::DrawList list;
        menu.Draw(list);
        std::vector<core::TextData> values;
        for (const auto& command : list.commands) {
            const auto* text = std::get_if<core::TextData>(&command.payload);
            if (text != nullptr && text->size == 34.0f) {
                values.push_back(*text);
            }
        }
        ASSERT_EQ(values.size(), 2u);
        const core::TextData& server = values[0];
        const std::string tail = selected == 0 ? "7_" : "7_ >";
        EXPECT_EQ(server.text.substr(0, selected == 0 ? 3 : 5), selected == 0 ? "..." : "< ...");
        EXPECT_EQ(server.text.substr(server.text.size() - tail.size()), tail);
        EXPECT_GE(server.position.x, 616.0f + ui::MeasureTextWidth("Server", 40.0f) + 24.0f) << selected;
        EXPECT_NEAR(server.position.x + ui::MeasureTextWidth(server.text, 34.0f), 1298.0f, 1e-3f);
        // A short value keeps its place by character count.
        EXPECT_EQ(values[1].position.x, 1298.0f - 13.0f * static_cast<float>(values[1].text.size()));
        EXPECT_EQ(values[1].text, selected == 0 ? "< Ada >" : "Ada");
    }
}

TEST_F(MenuTest, TextOverTheSceneSitsOnShadedBands) {
    menu.SetStatus([] { return "status"; });
    menu.SetInfo({"first"});
    Rows(2);
    const glm::vec4 band{0.03f, 0.04f, 0.07f, 0.78f};
    for (const float backdrop : {0.55f, 0.8f}) {
        menu.backdrop = backdrop;
        ui::DrawList list;
        menu.Draw(list);
        std::vector<core::DrawRect> bands;
        std::vector<core::TextData> texts;
        for (const auto& command : list.commands) {
            if (const auto* rect = std::get_if<core::RoundedRectData>(&command.payload); rect && rect->color == band) {
                bands.push_back(rect->rect);
            }
            if (const auto* text = std::get_if<core::TextData>(&command.payload)) {
                texts.push_back(*text);
            }
        }
        if (backdrop >= 0.8f) {
            EXPECT_TRUE(bands.empty()) << "an opaque menu hides the scene already";
            continue;
        }
        ASSERT_EQ(bands.size(), 4u);  // status, info line, row block, footer
        // Every text but the title lies on a band.
        for (std::size_t i = 1; i < texts.size(); ++i) {
            const core::TextData& t = texts[i];
            const bool covered = std::any_of(bands.begin(), bands.end(), [&](const core::DrawRect& b) {
                const float width = ui::MeasureTextWidth(t.text, t.size);
                const float left = t.centered ? t.position.x - width / 2.0f : t.position.x;
                return left >= b.x && left + width <= b.x + b.w && t.position.y >= b.y &&
                       t.position.y + t.size <= b.y + b.h;
            });
            EXPECT_TRUE(covered) << t.text;
        }
    }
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

// A change asked for while the menu draws or handles input (a script
// redefining the menu from a row's value, its status or an action) waits
// until the menu is done with its rows and callbacks, then applies in order.
TEST_F(MenuTest, ChangesAskedForWhileDrawingOrHandlingInputWaitForTheEnd) {
    std::vector<std::string> seen;
    const auto redefine = [this](std::string label) {
        return [this, label] {
            menu.Clear();
            menu.AddOption(label, [label] { return label; }, [](std::int32_t) {});
        };
    };
    // Every row's value and the status replace the whole menu, which would
    // free the running callbacks and the rows Draw is reading.
    for (int i = 0; i < 3; ++i) {
        menu.AddOption("Row " + std::to_string(i),
                       [this, i, &seen, redefine] {
                           seen.push_back("value " + std::to_string(i));
                           menu.Change([redefine, i](MenuScreen&) { redefine("Drawn " + std::to_string(i))(); });
                           return std::string(100, 'v');
                       },
                       [](std::int32_t) {});
    }
    menu.SetStatus([this, &seen] {
        seen.push_back("status");
        menu.Change([](MenuScreen& m) { m.title = "Changed"; });
        return std::string("status");
    });
    ui::DrawList list;
    menu.Draw(list);
    EXPECT_EQ(seen, (std::vector<std::string>{"status", "value 0", "value 1", "value 2"})) << "every row drawn";
    EXPECT_EQ(menu.title, "Changed");
    ASSERT_EQ(menu.GetItems().size(), 1u);
    EXPECT_EQ(menu.GetItems()[0].label, "Drawn 2") << "the last change asked for stands";

    // Not busy: at once. From an action: once the input is handled.
    menu.Change([](MenuScreen& m) { m.AddItem("Now", [] {}); });
    EXPECT_EQ(menu.GetItems().size(), 2u);
    menu.Clear();
    menu.AddItem("Go", [this, &seen] {
        menu.Change([](MenuScreen& m) {
            m.Clear();
            m.AddItem("After", [] {});
        });
        seen.push_back(menu.GetItems().at(0).label);  // still its own rows while it runs
    });
    Enter();
    Tap(KeyCode::Enter);
    EXPECT_EQ(seen.back(), "Go");
    ASSERT_EQ(menu.GetItems().size(), 1u);
    EXPECT_EQ(menu.GetItems()[0].label, "After");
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
    menu.backdrop = 0.8f;  // opaque: no bands under the text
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
    EXPECT_EQ(std::get<core::FilledRectData>(list.commands[0].payload).color, glm::vec4(0.03f, 0.04f, 0.07f, 0.8f));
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
