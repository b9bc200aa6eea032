/*
 * Drives ScreenManager with screens that only write down the calls they get, so the order of
 * enter, exit, update and draw can be compared as plain strings. The fixture registers screens,
 * stacks them and empties the journal; a test then makes its own calls and checks the journal, the
 * stack and the captured log. The log is not emptied by that set-up, so counts of log lines
 * include it. The drawing test builds a manager and a journal for each case instead.
 */
#include "engine/ui/screens/screen_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/ui/draw_list.h"
#include "tests/common/log_capture.h"

namespace kavo::test {
namespace {

using screens::Screen;
using screens::ScreenManager;

// A screen that writes every call into a shared journal ("enter 5", "draw 1").
class JournalScreen : public Screen {
public:
    // The journal is held by reference, so it must outlive the screen.
    JournalScreen(std::uint8_t id, std::vector<std::string>& journal, bool opaque = false)
        : Screen(id), m_journal(journal), m_opaque(opaque) {}
    void OnEnter() override { Note("enter"); }
    void OnExit() override { Note("exit"); }
    void Update(double) override { Note("update"); }
    void Draw(ui::DrawList&) override { Note("draw"); }
    [[nodiscard]] bool IsOpaque() const override { return m_opaque; }

private:
    void Note(const char* what) { m_journal.push_back(std::string(what) + " " + std::to_string(GetId())); }
    std::vector<std::string>& m_journal;
    bool m_opaque;
};

// Ids from the bottom of the stack to its top: pushing 5 and then 8 gives {5, 8}.
std::vector<int> Ids(const ScreenManager& m) {
    std::vector<int> ids;
    for (const Screen* s : m.GetStack()) {
        ids.push_back(s->GetId());
    }
    return ids;
}

class ScreenManagerTest : public ::testing::Test {
protected:
    // Registering hands the screens to the manager but stacks none of them. Ids that also appear
    // in the second list become opaque.
    void Register(std::initializer_list<int> ids, std::initializer_list<int> opaque = {}) {
        for (const int id : ids) {
            const bool isOpaque = std::find(opaque.begin(), opaque.end(), id) != opaque.end();
            manager.RegisterScreen(std::make_unique<JournalScreen>(static_cast<std::uint8_t>(id), journal, isOpaque));
        }
    }
    void Push(std::initializer_list<int> ids) {
        for (const int id : ids) {
            manager.PushScreen(static_cast<std::uint8_t>(id));
        }
        // Drops the "enter" lines of the set-up, so a test's journal starts with its own first
        // call.
        journal.clear();
    }
    std::size_t Count(const std::string& message) const {
        return static_cast<std::size_t>(std::count_if(log.Lines().begin(), log.Lines().end(),
                                                      [&](const LogCapture::Line& l) { return l.message == message; }));
    }

    LogCapture log;
    std::vector<std::string> journal;
    // Declared last and so destroyed first, while the journal its screens refer to still exists.
    ScreenManager manager;
};

TEST_F(ScreenManagerTest, PushingAStackedScreenWarnsOnce) {
    Register({5, 8});
    Push({5});
    manager.PushScreen(8);
    // The refused push must neither stack 8 twice nor enter it again.
    manager.PushScreen(8);
    EXPECT_EQ(Ids(manager), (std::vector{5, 8}));
    EXPECT_EQ(journal, (std::vector<std::string>{"enter 8"}));
    EXPECT_EQ(Count("ScreenManager::PushScreen: screen id=8 already on stack"), 1u);
    EXPECT_EQ(Count("ScreenManager: pushing screen id=8"), 1u);
}

// A script pushing its menu in a loop gets its refusals paced: a burst, then
// about one a second, never a line a call.
TEST_F(ScreenManagerTest, RefusalsRepeatedInALoopArePaced) {
    Register({5});
    Push({5});
    for (int i = 0; i < 20000; ++i) {
        manager.PushScreen(5);
    }
    // Matches the start of the line only, so a paced line with more text after it still counts;
    // Count() would need the whole message to be equal. The result is checked as a range because
    // pacing depends on how long the loop takes.
    const auto refusals = std::count_if(log.Lines().begin(), log.Lines().end(), [](const LogCapture::Line& l) {
        return l.message.rfind("ScreenManager::PushScreen: screen id=5 already on stack", 0) == 0;
    });
    EXPECT_GE(refusals, 1);
    EXPECT_LE(refusals, 34);
    EXPECT_EQ(Ids(manager), (std::vector{5}));
}

TEST_F(ScreenManagerTest, SwitchExitsTopDownThenEntersTheTarget) {
    Register({1, 3, 4, 5});
    Push({5, 3, 4});
    manager.SwitchTo(1);
    EXPECT_EQ(Ids(manager), (std::vector{1}));
    // The whole stack is left, top first, before the target is entered.
    EXPECT_EQ(journal, (std::vector<std::string>{"exit 4", "exit 3", "exit 5", "enter 1"}));
    EXPECT_TRUE(log.Has("ScreenManager: switching to screen id=1"));
    journal.clear();
    manager.SwitchTo(1);  // alone on the stack: exits and enters again
    EXPECT_EQ(journal, (std::vector<std::string>{"exit 1", "enter 1"}));
}

TEST_F(ScreenManagerTest, UnknownIdsAndEmptyPopsWarnAndChangeNothing) {
    Register({5});
    Push({5});
    manager.SwitchTo(99);
    manager.PushScreen(42);
    EXPECT_EQ(Ids(manager), (std::vector{5}));
    EXPECT_TRUE(log.Has("ScreenManager::SwitchTo: screen id=99 not registered"));
    EXPECT_TRUE(log.Has("ScreenManager::PushScreen: screen id=42 not registered"));
    manager.PopScreen();
    // The single entry also shows that the refused switch and push above neither exited 5 nor
    // entered anything.
    EXPECT_EQ(journal, (std::vector<std::string>{"exit 5"}));
    EXPECT_TRUE(log.Has("ScreenManager: popping screen id=5"));
    manager.PopScreen();
    EXPECT_TRUE(log.Has("ScreenManager::PopScreen: stack is empty"));
    manager.RegisterScreen(nullptr);
    EXPECT_EQ(manager.GetRegisteredCount(), 1u);
    EXPECT_EQ(manager.FindScreen(7), nullptr);
    // The stack is empty although screen 5 is still registered.
    EXPECT_EQ(manager.GetTopScreen(), nullptr);
}

TEST_F(ScreenManagerTest, DrawStartsAtTheTopmostOpaqueScreen) {
    struct Case {
        std::vector<int> stack;
        std::vector<std::string> draws;
    };
    // Only screen 1 is opaque. Over 5 it hides it, under 5 it is where drawing starts, and with no
    // opaque screen drawing starts at the bottom.
    for (const Case& c : {Case{{5, 1}, {"draw 1"}}, Case{{1, 5}, {"draw 1", "draw 5"}},
                          Case{{5, 8}, {"draw 5", "draw 8"}}}) {
        ScreenManager m;
        std::vector<std::string> j;
        for (const int id : {1, 5, 8}) {
            m.RegisterScreen(std::make_unique<JournalScreen>(static_cast<std::uint8_t>(id), j, id == 1));
        }
        for (const int id : c.stack) {
            m.PushScreen(static_cast<std::uint8_t>(id));
        }
        j.clear();
        ui::DrawList list;
        m.DrawScreens(list);
        EXPECT_EQ(j, c.draws);
    }
}

TEST_F(ScreenManagerTest, UpdatesRunFromTheTopDown) {
    Register({1, 5, 8});
    Push({5, 1, 8});
    manager.UpdateScreens(0.016);
    // The order follows the stack and not the ids, and is the reverse of the drawing order.
    EXPECT_EQ(journal, (std::vector<std::string>{"update 8", "update 1", "update 5"}));
}

TEST_F(ScreenManagerTest, ReplacingAStackedScreenTakesItOffFirst) {
    Register({5, 6});
    Push({5, 6});
    manager.RegisterScreen(std::make_unique<JournalScreen>(6, journal));
    // There is no "enter 6": the replacement is registered but stays off the stack until it is
    // pushed below.
    EXPECT_EQ(journal, (std::vector<std::string>{"exit 6"}));
    EXPECT_EQ(Ids(manager), (std::vector{5}));
    // One line is from the fixture's Register(), the other from the replacement.
    EXPECT_EQ(Count("ScreenManager: registering screen id=6"), 2u);
    manager.UpdateScreens(0.0);  // nothing stacked points at the destroyed screen
    manager.PushScreen(6);
    EXPECT_EQ(Ids(manager), (std::vector{5, 6}));
}

}  // namespace
}  // namespace kavo::test
