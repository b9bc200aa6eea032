/*
 * Tests the save/load screen by pressing its buttons directly and, at the end, through mouse and
 * key input. The fixture gives the screen a slot provider and actions that write each call into a
 * list and return a scripted failure text. Tests then compare that list, the captured log and the
 * label texts read from the widget tree. Slots and actions must be in place before the screen is
 * entered or pressed, since the callbacks run only then.
 */
#include "engine/ui/screens/save_load_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/input/input_system.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/screens/screen_input.h"
#include "engine/ui/widgets/button.h"
#include "engine/ui/widgets/label.h"
#include "tests/common/log_capture.h"

namespace kavo::test {
namespace {

using screens::SaveLoadMode;
using screens::SaveLoadScreen;
using screens::SaveLoadSlot;

// The texts of every label under a widget, in tree order.
void CollectTexts(const ui::Widget& widget, std::vector<std::string>& texts) {
    // The cast gives null for a widget that is not a label, and its children are still searched.
    if (const auto* label = dynamic_cast<const ui::Label*>(&widget)) {
        texts.push_back(label->text);
    }
    // A parent's text comes before those of its children, and siblings keep their order, so a
    // fixed index names a fixed place on the screen.
    for (const auto& child : widget.children) {
        CollectTexts(*child, texts);
    }
}

// Returns copies, so the result stays valid when the screen later rebuilds its widgets. The screen
// must have been entered first, because the root is dereferenced.
std::vector<std::string> Texts(const SaveLoadScreen& screen) {
    std::vector<std::string> texts;
    CollectTexts(*screen.GetRoot(), texts);
    return texts;
}

class SaveLoadTest : public ::testing::Test {
protected:
    // Makes three slots of which the first `used` are filled: Install(1) gives slot 0 a save and
    // leaves 1 and 2 empty. Calling it again replaces the provider and the actions.
    void Install(int used) {
        // `used` is captured by value because the provider runs after Install has returned.
        screen.SetSlotProvider([this, used] {
            std::vector<SaveLoadSlot> slots;
            for (int i = 0; i < 3; ++i) {
                slots.push_back({i < used, "Slot " + std::to_string(i + 1), "t", "", "Saved game"});
            }
            return slots;
        });
        // Each action reports the failure the test scripted for it (none by default).
        const auto action = [this](const char* what) {
            // `what` points to a string literal, so it outlives this call. Slot 1 with "save " is
            // recorded as "save 1".
            return [this, what](std::int32_t i) {
                calls.push_back(what + std::to_string(i));
                // Read when the action runs, so a test can change the outcome between two presses.
                // An empty text means success.
                return failure;
            };
        };
        screen.SetOnSave(action("save "));
        screen.SetOnLoad(action("load "));
        screen.SetOnDelete(action("delete "));
        screen.SetOnBack([this] { calls.push_back("back"); });
    }

    LogCapture log;
    SaveLoadScreen screen;
    std::vector<std::string> calls;
    std::string failure;  // what the actions report
};

TEST_F(SaveLoadTest, WithoutAProviderEightEmptySlots) {
    screen.OnEnter();
    EXPECT_TRUE(log.Has("SaveLoadScreen: entered (mode=Load)"));
    ASSERT_EQ(screen.GetSlots().size(), 8u);
    const std::vector<std::string> texts = Texts(screen);
    EXPECT_EQ(texts.front(), "LOAD GAME");
    EXPECT_EQ(texts[1], "Slot 1");
    EXPECT_EQ(texts[2], "(empty)");
    // The title is text 0 and each empty slot adds two labels, name and "(empty)", so the name of
    // slot index 7 is at 1 + 2 * 7 = 15.
    EXPECT_EQ(texts[15], "Slot 8");
    // -1 stands for no selection.
    EXPECT_EQ(screen.GetSelectedSlot(), -1);
}

TEST_F(SaveLoadTest, ProviderSlotsAndModes) {
    struct Case {
        int used;
        SaveLoadMode mode;
        std::size_t rows;
        const char* title;
        const char* action;
    };
    // Both cases expect three rows, because empty slots from the provider count too; the title and
    // button label follow the mode alone.
    for (const Case& c : {Case{3, SaveLoadMode::Save, 3, "SAVE GAME", "Save"},
                          Case{0, SaveLoadMode::Load, 3, "LOAD GAME", "Load"}}) {
        Install(c.used);
        screen.mode = c.mode;
        screen.OnEnter();
        EXPECT_EQ(screen.GetSlots().size(), c.rows);
        EXPECT_EQ(screen.GetTitle()->text, c.title);
        EXPECT_EQ(screen.GetActionButton()->label, c.action);
        screen.OnExit();
    }
    // An empty list from the provider falls back to the same eight slots as having no provider.
    screen.SetSlotProvider([] { return std::vector<SaveLoadSlot>{}; });
    screen.OnEnter();
    EXPECT_EQ(screen.GetSlots().size(), 8u);
    EXPECT_TRUE(log.Has("SaveLoadScreen: exited"));
}

TEST_F(SaveLoadTest, ButtonsActOnlyOnTheSlotsTheyMayTouch) {
    Install(1);  // slot 0 used, slots 1 and 2 empty
    screen.OnEnter();
    screen.PressAction();
    screen.PressDelete();
    EXPECT_TRUE(calls.empty());  // nothing selected
    screen.SelectSlot(1);
    screen.PressDelete();
    screen.PressAction();  // load mode: an empty slot loads nothing
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(log.Contains("SaveLoad: deleting"));
    // The mode changes without entering the screen again, and slot 1 stays selected. The button
    // goes by the mode at the time of the press, and saving accepts an empty slot, which gives
    // "save 1".
    screen.mode = SaveLoadMode::Save;
    screen.PressAction();
    screen.SelectSlot(0);
    screen.mode = SaveLoadMode::Load;
    screen.PressAction();
    screen.PressDelete();
    screen.PressBack();
    EXPECT_EQ(calls, (std::vector<std::string>{"save 1", "load 0", "delete 0", "back"}));
    for (const char* line : {"SaveLoad: saving to slot 1", "SaveLoad: loading from slot 0",
                             "SaveLoad: deleting slot 0", "SaveLoad: back"}) {
        EXPECT_TRUE(log.Has(line)) << line;
    }
    EXPECT_EQ(screen.GetSelectedSlot(), -1);
}

// A gate that refuses keeps Save and Load from acting and shows its text
// under the title until the screen is left; Delete and Back stay free.
TEST_F(SaveLoadTest, ARefusingGateStopsSaveAndLoadAndSaysWhy) {
    Install(1);
    std::vector<SaveLoadMode> asked;
    // A non-empty text refuses the action and becomes the notice; an empty one lets it through.
    screen.SetActionGate([&asked](SaveLoadMode mode) -> std::string {
        asked.push_back(mode);
        return mode == SaveLoadMode::Save ? "no saving here" : "no loading here";
    });
    for (const SaveLoadMode mode : {SaveLoadMode::Save, SaveLoadMode::Load}) {
        const char* text = mode == SaveLoadMode::Save ? "no saving here" : "no loading here";
        screen.mode = mode;
        screen.OnEnter();
        // On the second pass this shows that leaving the screen dropped the first refusal.
        EXPECT_EQ(screen.GetNotice(), nullptr);
        screen.SelectSlot(0);
        screen.PressAction();
        ASSERT_NE(screen.GetNotice(), nullptr);
        EXPECT_EQ(screen.GetNotice()->text, text);
        const std::vector<std::string> texts = Texts(screen);
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[1], text);  // right under the title
        EXPECT_TRUE(log.Has(std::string("SaveLoad: ") + text));
        screen.SelectSlot(0);  // a rebuild keeps the notice
        EXPECT_NE(screen.GetNotice(), nullptr);
        screen.OnExit();
    }
    // The gate was asked once per press of the action button, and not by entering the screen or
    // selecting a slot.
    EXPECT_EQ(asked, (std::vector<SaveLoadMode>{SaveLoadMode::Save, SaveLoadMode::Load}));
    EXPECT_FALSE(log.Contains("SaveLoad: saving"));
    EXPECT_FALSE(log.Contains("SaveLoad: loading"));
    screen.OnEnter();
    screen.SelectSlot(0);
    screen.PressDelete();
    screen.PressBack();
    // Only these two calls are recorded, so the refused save and load never reached their actions.
    EXPECT_EQ(calls, (std::vector<std::string>{"delete 0", "back"}));

    // Once the gate lets the action through, it acts and the refusal goes.
    bool refuse = true;
    // `refuse` is captured by reference, so the same gate changes its answer when the flag flips
    // below.
    screen.SetActionGate([&refuse](SaveLoadMode) { return refuse ? std::string("not now") : std::string(); });
    screen.mode = SaveLoadMode::Load;
    screen.SelectSlot(0);
    screen.PressAction();
    ASSERT_NE(screen.GetNotice(), nullptr);
    refuse = false;
    // No new SelectSlot is needed, since a refused press leaves slot 0 selected.
    screen.PressAction();
    EXPECT_EQ(calls.back(), "load 0");
    EXPECT_EQ(screen.GetNotice(), nullptr);
}

// A save, load or delete that fails says so under the title, in the words the
// action gives; the next action that succeeds takes the notice away.
TEST_F(SaveLoadTest, FailedActionsShowWhatWentWrong) {
    // Slots 0 and 1 are both used, because load and delete do nothing on an empty slot.
    Install(2);
    struct Case {
        SaveLoadMode mode;
        bool remove;
        const char* failure;
    };
    const Case cases[] = {
        {SaveLoadMode::Save, false, "Could not save to Slot 1: the save could not be written"},
        {SaveLoadMode::Load, false, "Could not load Slot 1: the save is damaged"},
        {SaveLoadMode::Load, true, "Could not delete Slot 1: the save could not be deleted: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        screen.mode = c.mode;
        screen.OnEnter();
        screen.SelectSlot(0);
        // This text travels from the action to the notice unchanged, and to the log behind
        // "SaveLoad: ".
        failure = c.failure;
        if (c.remove) {
            screen.PressDelete();
        } else {
            screen.PressAction();
        }
        ASSERT_NE(screen.GetNotice(), nullptr);
        EXPECT_EQ(screen.GetNotice()->text, c.failure);
        EXPECT_EQ(Texts(screen)[1], c.failure);  // right under the title
        EXPECT_TRUE(log.Has(std::string("SaveLoad: ") + c.failure));

        failure.clear();
        // Selecting a slot keeps a notice, so it is the successful press below that removes it.
        screen.SelectSlot(1);
        if (c.remove) {
            screen.PressDelete();
        } else {
            screen.PressAction();
        }
        EXPECT_EQ(screen.GetNotice(), nullptr);
        screen.OnExit();
    }
    // Failed calls are listed as well: each case reaches its action twice, first on slot 0, then
    // on slot 1.
    EXPECT_EQ(calls, (std::vector<std::string>{"save 0", "save 1", "load 0", "load 1", "delete 0", "delete 1"}));
}

TEST_F(SaveLoadTest, DeleteOnAnUnusedSlotDoesNothing) {
    screen.OnEnter();
    screen.SelectSlot(2);
    screen.PressDelete();  // unused: nothing
    // A delete that does nothing also leaves the selection alone.
    EXPECT_EQ(screen.GetSelectedSlot(), 2);
}

TEST_F(SaveLoadTest, PressesOnRowsAndButtonsThroughTheLetterbox) {
    Install(3);
    screen.OnEnter();
    ui::DrawList list;
    // Drawn once before the first press, because press aims at the widgets' rects.
    screen.Draw(list);
    core::InputSystem input;
    // A 2560x1080 window: the canvas sits 320 pixels in, at scale 1.
    const ui::CanvasLetterbox box{1.0f, 1.0f, 320.0f, 0.0f};
    const auto press = [&](const ui::Widget& target) {
        // Copied before any input is sent: a press may rebuild the widgets and leave `target`
        // dangling, so it is not used after this line.
        const core::DrawRect r = target.rect;
        input.BeginFrame();
        // Canvas to window at scale 1 only adds the 320 pixel margin: a centre at canvas x 960 is
        // pressed at window x 1280.
        input.SetMousePosition(r.x + r.w / 2 + 320.0f, r.y + r.h / 2);
        input.SetMouseButtonDown(core::MouseButton::Left, true);
        EXPECT_TRUE(screen.HandleInput({&input, box, false}));
        screen.Draw(list);
        input.BeginFrame();
        input.SetMouseButtonDown(core::MouseButton::Left, false);
        EXPECT_TRUE(screen.HandleInput({&input, box, false}));
    };
    // This path relies on how the screen nests its widgets, so a change to the layout means
    // changing the indices here.
    const ui::Widget& slotList = *screen.GetRoot()->children[0]->children[0]->children[1];
    press(*slotList.children[2]->children[0]->children[0]);  // the label inside row 2
    EXPECT_EQ(screen.GetSelectedSlot(), 2);
    // The button is fetched after the row press, not before, since selecting a slot rebuilds the
    // widgets.
    press(*screen.GetActionButton());
    EXPECT_EQ(calls, (std::vector<std::string>{"load 2"}));
    input.BeginFrame();
    input.SetKeyDown(core::KeyCode::Escape, true);
    EXPECT_TRUE(screen.HandleInput({&input, box, false}));
    // A new frame without a key change leaves Escape held, which must not count as a second press.
    input.BeginFrame();
    EXPECT_TRUE(screen.HandleInput({&input, box, false}));  // held: once
    EXPECT_EQ(calls, (std::vector<std::string>{"load 2", "back"}));
}

}  // namespace
}  // namespace kavo::test
