/*
 * Drives the immediate-mode GUI frame by frame without a window: a test builds the input, calls
 * BeginFrame, registers widgets, popups or drags, calls EndFrame and then looks at the state. The
 * order matters, since focus moves, deferred draw ranges and pruning are seen only after EndFrame.
 * Focus, popups, drags and values stored per id live in the Gui object and carry over from one
 * frame to the next, so several tests need more than one frame.
 */
#include "engine/ui/gui/gui.h"

#include <gtest/gtest.h>

#include "engine/core/input/input_codes.h"
#include "tests/common/log_capture.h"

namespace kavo::test {
namespace {

using core::KeyCode;
using ui::Gui;
using ui::GuiInput;
using ui::GuiStyle;

// Marks the key both as held and as newly pressed, so a frame given this input sees a fresh press,
// even when the frame before it had the same key.
GuiInput Press(KeyCode key, bool shift = false) {
    GuiInput input;
    input.keysDown[static_cast<std::size_t>(key)] = true;
    input.keysPressed[static_cast<std::size_t>(key)] = true;
    input.shift = shift;
    return input;
}

TEST(GuiStyleTest, DarkThemeAndSizeScaling) {
    const GuiStyle dark = GuiStyle::Dark();
    EXPECT_EQ(dark.colors[7], glm::vec4(212 / 255.0f, 212 / 255.0f, 212 / 255.0f, 1));
    EXPECT_EQ(dark.colors[30], glm::vec4(37 / 255.0f, 37 / 255.0f, 37 / 255.0f, 1));
    EXPECT_EQ(dark.colors[56], glm::vec4(74 / 255.0f, 158 / 255.0f, 1.0f, 0.7f));
    EXPECT_EQ(GuiStyle().colors[7], glm::vec4(1));
    struct Case {
        float scale;
        float size15;
    };
    // Factors of zero or below leave the sizes as they are, just as 1 does. Entry 18 ends up as
    // the factor in effect: 34 / 17 = 2 for the first case and 1 for the others.
    for (const Case& c : {Case{2.0f, 34.0f}, Case{1.0f, 17.0f}, Case{0.0f, 17.0f}, Case{-1.0f, 17.0f}}) {
        GuiStyle style = GuiStyle::Dark();
        style.ScaleAllSizes(c.scale);
        EXPECT_EQ(style.sizes[15], c.size15) << c.scale;
        EXPECT_EQ(style.sizes[18], c.size15 / 17.0f) << c.scale;
        EXPECT_EQ(style.colors, dark.colors);
    }
}

TEST(GuiFrame, AnEmptyFrameDrawsNothingAndCountsTime) {
    // The capture has to exist before Initialize runs, or its message would be missed.
    LogCapture log;
    Gui gui;
    gui.Initialize(nullptr);
    EXPECT_TRUE(log.Has("Gui: initialized"));
    EXPECT_EQ(gui.GetThemeName(), "Dark");
    gui.BeginFrame({}, 1280, 720);
    gui.EndFrame();
    EXPECT_TRUE(gui.GetDrawList().Empty());
    EXPECT_EQ(gui.GetFrameCount(), 1u);
    // One layout entry remains even after EndFrame: the root, whose region is as wide as the
    // window.
    ASSERT_EQ(gui.GetLayoutStack().size(), 1u);
    EXPECT_EQ(gui.GetLayoutStack()[0].region.w, 1280.0f);
}

TEST(GuiFrame, TabCyclesFocusBothWays) {
    struct Case {
        const char* name;
        std::int32_t focused;
        bool shift;
        std::int32_t expected;
    };
    // Id 0 stands for no focus. From there Tab goes to the first registered id and Shift+Tab to
    // the last, the same ids that wrapping round either end reaches.
    for (const Case& c : {Case{"next", 11, false, 12}, Case{"next wraps", 13, false, 11}, Case{"previous", 11, true, 13},
                          Case{"next from none", 0, false, 11}, Case{"previous from none", 0, true, 13}}) {
        Gui gui;
        gui.BeginFrame(Press(KeyCode::Tab, c.shift), 800, 600);
        EXPECT_EQ(gui.FocusNextRequested(), !c.shift) << c.name;
        EXPECT_EQ(gui.FocusPreviousRequested(), c.shift) << c.name;
        // Tab order is the order of registration in this frame. The request is known right after
        // BeginFrame, but the focus can move only once the ids are registered, which is why the
        // result is read after EndFrame.
        for (const std::int32_t id : {11, 12, 13}) {
            gui.RegisterFocusable(id);
        }
        gui.SetFocusedId(c.focused);
        gui.EndFrame();
        EXPECT_EQ(gui.GetFocusedId(), c.expected) << c.name;
    }
}

TEST(GuiFrame, EscapeClearsFocusBeforeItClosesPopups) {
    Gui gui;
    gui.BeginFrame({}, 800, 600);
    gui.PushPopup(5, {10, 10, 100, 100});
    gui.SetFocusedId(9);
    gui.EndFrame();
    // One Escape does one thing: with id 9 focused it only drops the focus, and the popup stays on
    // the stack. The second press finds no focus and closes the popup, which also removes its id
    // from the open set.
    gui.BeginFrame(Press(KeyCode::Escape), 800, 600);
    gui.EndFrame();
    EXPECT_EQ(gui.GetFocusedId(), 0);
    EXPECT_EQ(gui.GetPopupStack().size(), 1u);
    gui.BeginFrame(Press(KeyCode::Escape), 800, 600);
    gui.EndFrame();
    EXPECT_TRUE(gui.GetPopupStack().empty());
    EXPECT_FALSE(gui.IsPopupActive());
    EXPECT_FALSE(gui.GetOpenPopups().contains(5));
}

TEST(GuiFrame, ClickOutsideEveryPopupAreaClosesThemAll) {
    Gui gui;
    // The request is made between frames and shows in the open set once the next frame has begun.
    gui.RequestPopupOpen(3);
    gui.BeginFrame({}, 800, 600);
    EXPECT_TRUE(gui.GetOpenPopups().contains(3));
    GuiInput click;
    click.mouseX = 500;
    click.mouseY = 500;
    click.mouseDown[0] = click.mousePressed[0] = true;
    // The popup covers x from 50 to 150 and y from 450 to 550, so the click at x = 100 is inside
    // it and the one at x = 500 is outside. The inside click must come first, because the open
    // state carries over and the outside click ends it.
    for (const float x : {100.0f, 500.0f}) {
        click.mouseX = x;
        gui.BeginFrame(click, 800, 600);
        gui.PushPopup(3, {50, 450, 100, 100});
        gui.SetPopupArea(3, {50, 450, 100, 100});
        gui.EndFrame();
        EXPECT_EQ(gui.GetOpenPopups().contains(3), x == 100.0f) << x;
    }
}

TEST(GuiFrame, DragEndsOnReleaseAndItsLabelFollowsThePointer) {
    Gui gui;
    gui.BeginFrame({}, 800, 600);
    gui.BeginDrag({1, 2, 3}, "Sword");
    gui.EndFrame();
    const ui::DrawList& list = gui.GetDrawList();
    ASSERT_EQ(list.Size(), 2u);
    // Without a font the label is measured at half the tooltip size per byte.
    const auto& box = std::get<core::RoundedRectData>(list.commands[0].payload);
    // The label is "[Sword]" with its brackets, 7 bytes, so the width is 17 x 0.5 x 7 = 59.5 plus
    // 8, which makes 67.5.
    EXPECT_EQ(box.rect.w, 17.0f * 0.5f * 7.0f + 8.0f);
    EXPECT_EQ(box.rect.h, 25.0f);
    EXPECT_EQ(std::get<core::TextData>(list.commands[1].payload).text, "[Sword]");
    GuiInput release;
    release.mouseReleased[0] = true;
    // The release must end the drag and also clear the active id, and the frame of the release no
    // longer draws the label.
    gui.SetActiveId(4);
    gui.BeginFrame(release, 800, 600);
    gui.EndFrame();
    EXPECT_FALSE(gui.IsDragActive());
    EXPECT_EQ(gui.GetActiveId(), 0);
    EXPECT_TRUE(gui.GetDrawList().Empty());
}

TEST(GuiFrame, PerIdStateIsPrunedEveryThreeHundredthFrame) {
    Gui gui;
    gui.floatState[1] = 1.0f;
    gui.floatState[2] = 2.0f;
    gui.BeginFrame({}, 800, 600);
    gui.EndFrame();  // frame 1 keeps everything
    EXPECT_EQ(gui.floatState.size(), 2u);
    // Frame 1 has already run, so the loop covers frames 2 to 300. Id 2 is marked as seen in each
    // of them and id 1 in none, so the pruning on frame 300 drops only id 1.
    for (std::uint32_t frame = 2; frame <= Gui::kPruneInterval; ++frame) {
        gui.BeginFrame({}, 800, 600);
        gui.MarkSeen(2);
        gui.EndFrame();
    }
    EXPECT_EQ(gui.GetFrameCount(), 300u);
    EXPECT_FALSE(gui.floatState.contains(1));
    EXPECT_TRUE(gui.floatState.contains(2));
}

TEST(GuiFrame, DeferredRangesMoveToTheBack) {
    Gui gui;
    gui.BeginFrame({}, 800, 600);
    for (int i = 0; i < 3; ++i) {
        gui.GetDrawList().AddFilledRect({static_cast<float>(i), 0, 1, 1}, glm::vec4(1));
    }
    // Defers the first of the three rects. The list is reordered in EndFrame from x = 0, 1, 2 to
    // 1, 2, 0, so the deferred one is drawn last, over the others.
    gui.DeferRange({0, 1});
    gui.EndFrame();
    EXPECT_EQ(std::get<core::FilledRectData>(gui.GetDrawList().commands[2].payload).rect.x, 0.0f);
}

}  // namespace
}  // namespace kavo::test
