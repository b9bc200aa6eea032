/*
 * Drives a dialogue screen through timed updates and simulated input, checking how its text is
 * revealed and which presses reach the game. Text and choices are put on the screen before it is
 * entered, and one draw then lays out the widgets so that presses can hit them. Time passed to the
 * screen uncovers the text, and presses finish it, advance or choose. The advance and choice
 * callbacks append to one list of strings, so a test can compare both what fired and in which
 * order.
 */
#include "engine/ui/screens/dialogue_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/draw_list.h"
#include "engine/ui/widgets/button.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/stack_panel.h"
#include "tests/common/log_capture.h"
#include "tests/ui/screens/screen_frames.h"

namespace kavo::test {
namespace {

using screens::DialogueScreen;

class DialogueTest : public ::testing::Test {
protected:
    // Fills the screen's public fields before OnEnter, then records its callbacks in calls. The
    // strings arrive by value, so moving them out leaves the caller's own copies alone.
    void Enter(std::string text, std::vector<std::string> choiceTexts) {
        screen.speaker = "Warden";
        screen.text = std::move(text);
        for (std::string& choice : choiceTexts) {
            screen.choices.push_back({std::move(choice)});
        }
        screen.SetOnAdvance([this] { calls.push_back("advance"); });
        screen.SetOnChoice([this](std::int32_t i) { calls.push_back("choice " + std::to_string(i)); });
        screen.OnEnter();
        ui::DrawList list;
        screen.Draw(list);  // lays the tree out for the presses
    }

    // Declared ahead of the screen, so it is constructed first and destroyed after it. In the same
    // way, screen must come before frames, whose initializer takes it.
    LogCapture log;
    DialogueScreen screen;
    ScreenFrames frames{screen};
    std::vector<std::string> calls;
};

TEST_F(DialogueTest, RevealsFortyCharactersASecond) {
    struct Case {
        std::size_t length;
        bool withChoices;
        std::vector<double> updates;
        std::uint32_t revealed;
        bool full;
        const char* hint;
    };
    // At 40 characters a second, 100 characters need 2.5 seconds. Empty text never counts as fully
    // revealed, a negative step reveals nothing, and the hint stays blank when there are choices.
    const Case cases[] = {
        {100, false, {1.0}, 40, false, ""},
        {100, false, {1.0, 1.0, 0.5}, 100, true, "[Click to continue]"},
        {100, true, {2.5}, 100, true, ""},
        {0, false, {5.0, 5.0}, 0, false, ""},
        {100, false, {1e12}, 100, true, "[Click to continue]"},  // far past any count
        {100, false, {-1.0}, 0, false, ""},
    };
    for (const Case& c : cases) {
        DialogueScreen dialogue;
        dialogue.text = std::string(c.length, 'a');
        if (c.withChoices) {
            dialogue.choices = {{"Yes"}};
        }
        dialogue.OnEnter();
        for (const double dt : c.updates) {
            dialogue.Update(dt);
        }
        EXPECT_EQ(dialogue.GetRevealedCount(), c.revealed) << c.length << " after " << c.updates.size();
        EXPECT_EQ(dialogue.GetTextLabel()->text, std::string(c.revealed, 'a'));
        EXPECT_EQ(dialogue.IsFullyRevealed(), c.full);
        EXPECT_EQ(dialogue.GetContinueHint()->text, c.hint);
    }
}

TEST_F(DialogueTest, APressBeforeTheEndRevealsWithoutTheHintAndTheNextAdvances) {
    Enter("Hold the east orlith until dawn.", {});
    EXPECT_EQ(screen.GetSpeakerLabel()->text, "Warden");
    EXPECT_EQ(screen.GetChoiceBox(), nullptr);
    // No explicit Update has come first, so this press finishes the text instead of advancing:
    // calls stays empty.
    frames.Click(960, 900);
    EXPECT_TRUE(screen.IsFullyRevealed());
    EXPECT_EQ(screen.GetTextLabel()->text, "Hold the east orlith until dawn.");
    EXPECT_EQ(screen.GetContinueHint()->text, "");
    EXPECT_TRUE(calls.empty());
    frames.Frame(960, 900, true);
    frames.Frame(960, 900, true);  // held: no second advance
    EXPECT_EQ(calls, (std::vector<std::string>{"advance"}));
    EXPECT_TRUE(log.Has("Dialogue: advance (no choices)"));
    // Escape advances as a click does, which makes the second entry.
    frames.Tap(core::KeyCode::Escape);
    EXPECT_EQ(calls, (std::vector<std::string>{"advance", "advance"}));
}

TEST_F(DialogueTest, ChoicesAreNumberedButtonsAndOnlyAButtonPressChooses) {
    Enter("Which way?", {"North", "South"});
    // One second is worth 40 characters, and the question has ten, so the text is complete before
    // the presses.
    screen.Update(1.0);
    ASSERT_NE(screen.GetChoiceBox(), nullptr);
    ASSERT_EQ(screen.GetChoiceBox()->children.size(), 2u);
    const auto* first = screen.GetChoiceBox()->children[0]->AsButton();
    const auto* second = screen.GetChoiceBox()->children[1]->AsButton();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->name, "ChoiceBtn0");
    EXPECT_EQ(first->label, "1. North");
    EXPECT_EQ(second->name, "ChoiceBtn1");
    EXPECT_EQ(second->label, "2. South");

    // A press away from the buttons does nothing here, although the same press would advance a
    // line without choices.
    frames.Click(*screen.GetSpeakerLabel());
    EXPECT_TRUE(calls.empty());
    frames.Click(*second);
    // Labels count from one but the callback index counts from zero, so "2. South" reports 1.
    EXPECT_EQ(calls, (std::vector<std::string>{"choice 1"}));
    EXPECT_TRUE(log.Has("Dialogue: chose 1"));
}

TEST_F(DialogueTest, AnEmptySpeakerReadsUnknownAndEveryEntryRestartsTheReveal) {
    // Enter is not used here, so the speaker keeps its default.
    screen.text = "Again";
    screen.OnEnter();
    EXPECT_EQ(screen.GetSpeakerLabel()->text, "???");
    screen.Update(1.0);
    ASSERT_TRUE(screen.IsFullyRevealed());
    screen.OnExit();
    EXPECT_TRUE(log.Has("DialogueScreen: exited"));
    EXPECT_EQ(screen.GetRoot(), nullptr);
    // The text field outlives the widget tree, so the same line is revealed again from zero.
    screen.OnEnter();
    EXPECT_FALSE(screen.IsFullyRevealed());
    EXPECT_EQ(screen.GetRevealedCount(), 0u);
}

}  // namespace
}  // namespace kavo::test
