/*
 * Exercises the developer console screen without a renderer: commands run directly, lines typed
 * through simulated input frames, history, completion and the visible part of the log. A submitted
 * line goes into the history and is executed; what the screen cannot answer itself is passed on to
 * the shared console system. Output lines and history entries are kept in bounded lists that drop
 * their oldest entries, and the log outlives leaving and entering the screen.
 */
#include "engine/ui/screens/dev_console_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/core/input/input_system.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/screens/screen_input.h"
#include "tests/common/log_capture.h"

namespace kavo::test {
namespace {

using core::KeyCode;
using screens::DevConsoleScreen;

// A std::string and not a character pointer, so that std::vector{kGreeting} deduces a vector of
// strings that can be compared with the output.
const std::string kGreeting = "Developer Console initialized. Type 'help' for commands.";

class ConsoleTest : public ::testing::Test {
protected:
    // The text given here is the build name that the version command prints. Entering the screen
    // writes the greeting, so a test starts with one line in the log.
    ConsoleTest() : console("Shipping") { console.OnEnter(); }

    // The lines the last command printed after its echo.
    std::vector<std::string> Run(const std::string& line) {
        // The index before the call plus one skips the echoed command. This needs a command that
        // adds its echo and a log that drops nothing meanwhile, so "clear" and the empty line are
        // run through ExecuteCommand instead.
        const std::size_t before = console.GetOutput().size();
        console.ExecuteCommand(line);
        return {console.GetOutput().begin() + static_cast<std::ptrdiff_t>(before) + 1, console.GetOutput().end()};
    }
    // One frame of input: typed text, Backspaces and keys held.
    void Frame(const std::string& typed, int backspaces, std::initializer_list<KeyCode> held) {
        input.BeginFrame();
        input.AppendTypedText(typed);
        for (int i = 0; i < backspaces; ++i) {
            input.AddBackspacePress();
        }
        // Sets the state of every key, not just the held ones, so a key left out of the list
        // counts as released in this frame. Naming a key in two calls running therefore means
        // holding it down.
        for (int k = 0; k < static_cast<int>(core::kKeyCount); ++k) {
            const auto key = static_cast<KeyCode>(k);
            input.SetKeyDown(key, std::find(held.begin(), held.end(), key) != held.end());
        }
        // The console reports the input as handled in each frame, even one with no typing or keys.
        EXPECT_TRUE(console.HandleInput({&input, {}, false}));
    }

    LogCapture log;
    core::InputSystem input;
    DevConsoleScreen console;
};

TEST_F(ConsoleTest, LocalCommandsReply) {
    EXPECT_TRUE(log.Has("DevConsoleScreen: entered"));
    EXPECT_EQ(console.GetOutput(), (std::vector{kGreeting}));
    EXPECT_EQ(Run("version"), (std::vector<std::string>{"  KavoEngine v0.1.0 (Shipping)"}));
    EXPECT_EQ(Run("echo hello world"), (std::vector<std::string>{"  hello world"}));
    // This reply and the next hold only while no CVar is registered; one added anywhere in the
    // test program could change them.
    EXPECT_EQ(Run("find r."), (std::vector<std::string>{"  No CVars matching 'r.'"}));
    EXPECT_EQ(Run("list"), (std::vector<std::string>{"  (No CVars registered)"}));
    const std::vector<std::string> help = Run("help");
    ASSERT_EQ(help.size(), 11u);
    EXPECT_EQ(help.front(), "Commands:");
    EXPECT_EQ(help.back(), "  Tab                   - Autocomplete CVar names");
    // A line of spaces is not empty: it is echoed and rejected, and the reply repeats its three
    // spaces. The truly empty line after it adds nothing, so the last output stays the same.
    EXPECT_EQ(Run("   "), (std::vector<std::string>{"Invalid command:    "}));
    console.ExecuteCommand("");
    EXPECT_EQ(console.GetOutput().back(), "Invalid command:    ");  // an empty line does nothing
    console.ExecuteCommand("clear");
    EXPECT_TRUE(console.GetOutput().empty());
}

TEST_F(ConsoleTest, EchoWithoutTextFallsThroughToTheConsoleSystem) {
    struct Case {
        const char* line;
        const char* reply;
    };
    // With no text to print, "echo" is treated like any unknown name, trailing space or not. The
    // reply names just the first word, as "nosuch 1" shows.
    for (const Case& c : {Case{"echo", "Unknown CVar: echo"}, Case{"echo ", "Unknown CVar: echo"},
                          Case{"nosuch 1", "Unknown CVar: nosuch"}}) {
        EXPECT_EQ(Run(c.line), (std::vector<std::string>{c.reply})) << c.line;
    }
    core::ConsoleSystem::Get().RegisterCommand("console_test.lines", "", [](const core::ConsoleArgs&) {
        return std::string("one\ntwo");
    });
    core::ConsoleSystem::Get().RegisterCommand("console_test.quiet", "", [](const core::ConsoleArgs&) {
        return std::string();
    });
    // A result is split at its newlines and each part is indented by two spaces; an empty result
    // is shown as "(ok)" so that the command still gets an answer.
    EXPECT_EQ(Run("console_test.lines"), (std::vector<std::string>{"  one", "  two"}));
    EXPECT_EQ(Run("console_test.quiet x"), (std::vector<std::string>{"  (ok)"}));
}

TEST_F(ConsoleTest, LogAndHistoryKeepTheirNewest) {
    // The greeting and 512 lines make 513, one more than the log holds, so exactly the greeting is
    // dropped.
    for (int i = 0; i < 512; ++i) {
        console.AddOutputLine("line " + std::to_string(i));
    }
    ASSERT_EQ(console.GetOutput().size(), 512u);
    EXPECT_EQ(console.GetOutput().front(), "line 0");  // the greeting went first
    console.AddOutputLine("line 512");
    EXPECT_EQ(console.GetOutput().front(), "line 1");
    // Submits cmd0 to cmd64, one more than the 64 entries the history keeps, so cmd0 is dropped.
    for (int i = 0; i < 65; ++i) {
        console.SetInputText("cmd" + std::to_string(i));
        console.Submit();
    }
    ASSERT_EQ(console.GetHistory().size(), 64u);
    EXPECT_EQ(console.GetHistory().front(), "cmd1");
    EXPECT_EQ(console.GetInputText(), "");
}

TEST_F(ConsoleTest, HistoryNavigation) {
    // With an empty history, going back leaves the input line empty.
    console.NavigateHistory(-1);
    EXPECT_EQ(console.GetInputText(), "");
    for (const char* line : {"a", "b", "c"}) {
        console.SetInputText(line);
        console.Submit();
    }
    // After a submit the position is just past the newest entry, so two steps back reach c and
    // then b. Stepping forward past c gives an empty line, and a further step stays there.
    console.NavigateHistory(-1);
    console.NavigateHistory(-1);
    EXPECT_EQ(console.GetInputText(), "b");
    console.NavigateHistory(+1);
    EXPECT_EQ(console.GetInputText(), "c");
    console.NavigateHistory(+1);
    EXPECT_EQ(console.GetInputText(), "");
    console.NavigateHistory(+1);
    EXPECT_EQ(console.GetInputText(), "");
    console.SetInputText("history");
    console.Submit();  // the submitted line is already in the history it lists
    // Only the last four lines are compared, since the log above them holds the greeting and the
    // echoes and replies of a, b and c.
    const std::vector<std::string>& out = console.GetOutput();
    EXPECT_EQ(std::vector<std::string>(out.end() - 4, out.end()),
              (std::vector<std::string>{"  1: a", "  2: b", "  3: c", "  4: history"}));
}

TEST_F(ConsoleTest, TabCompletesAndHints) {
    console.SetInputText("h");
    console.Complete();
    // "help" and "history" share only the "h", so the first match is filled in and the hint lists
    // both. Without a match the text stays and the hint is emptied.
    EXPECT_EQ(console.GetInputText(), "help");
    EXPECT_EQ(console.GetHint(), "help  history");
    console.SetInputText("zz");
    console.Complete();
    EXPECT_EQ(console.GetInputText(), "zz");
    EXPECT_EQ(console.GetHint(), "");
}

TEST_F(ConsoleTest, TypingBackspaceAndKeysActOncePerPress) {
    // Typed text is applied before the Backspaces of the same frame: "ver" becomes "versx", then
    // "vers", then "version". The backtick belongs to the console key and never reaches the line.
    Frame("`ver", 0, {});
    Frame("sx", 1, {});
    Frame("ion", 0, {});
    EXPECT_EQ(console.GetInputText(), "version");
    Frame("", 0, {KeyCode::Enter});
    Frame("", 0, {KeyCode::Enter});  // held: no second submit
    EXPECT_EQ(console.GetHistory(), (std::vector<std::string>{"version"}));
    EXPECT_EQ(console.GetOutput().back(), "  KavoEngine v0.1.0 (Shipping)");
    Frame("", 0, {});
    Frame("", 0, {KeyCode::Up});
    EXPECT_EQ(console.GetInputText(), "version");
    Frame("abc", 0, {KeyCode::Grave});  // the console key blocks everything else
    EXPECT_EQ(console.GetInputText(), "version");
    // More Backspaces than there are bytes simply empty the line, and the 600 characters typed
    // next are cut to the limit.
    Frame("", 100, {});
    EXPECT_EQ(console.GetInputText(), "");
    Frame(std::string(600, 'x'), 0, {});
    EXPECT_EQ(console.GetInputText().size(), DevConsoleScreen::kMaxInputBytes);
}

TEST_F(ConsoleTest, OutputShowsOnlyTheNewestLinesThatFitItsSlot) {
    for (int i = 0; i < 40; ++i) {
        console.AddOutputLine("line " + std::to_string(i));
    }
    ui::DrawList list;
    console.Draw(list);
    const std::string shown = console.GetOutputText();
    // If the text had no newline, rfind would return npos, and npos + 1 wraps to 0, so the whole
    // string would be compared.
    EXPECT_EQ(shown.substr(shown.rfind('\n') + 1), "line 39");
    const auto lines = static_cast<float>(std::count(shown.begin(), shown.end(), '\n') + 1);
    // A line takes 14 x 1.25 = 17.5 units and 170 / 17.5 is about 9.7, so nine lines fit. The
    // upper bound catches overflow, the lower one a slot left partly empty.
    EXPECT_LE(lines * 14.0f * 1.25f, 170.0f);
    EXPECT_GE(lines, 9.0f);
}

TEST_F(ConsoleTest, EveryEntryGreetsAndKeepsTheLog) {
    // Leaving the screen drops its widget tree but not its output, so entering again builds a new
    // root and adds a second greeting below the first.
    console.OnExit();
    EXPECT_TRUE(log.Has("DevConsoleScreen: exited"));
    EXPECT_EQ(console.GetRoot(), nullptr);
    console.OnEnter();
    EXPECT_EQ(console.GetOutput(), (std::vector{kGreeting, kGreeting}));
    ASSERT_NE(console.GetRoot(), nullptr);
    EXPECT_EQ(console.GetRoot()->rect.h, 540.0f);
}

}  // namespace
}  // namespace kavo::test
