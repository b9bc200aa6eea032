/*
 * Implements a text console: typed characters are edited into an input line, Enter submits it, and
 * the results are appended to a transcript shown in a label. HandleInput first updates the line
 * and then picks at most one action, namely submit, completion or history. ExecuteCommand tries
 * the built-in words, then the console system's commands, then the console variables, and writes
 * every answer through AddOutputLine. The widgets exist only between OnEnter and OnExit, so the
 * methods check their pointers, while transcript and history are kept apart from the tree.
 */
#include "engine/ui/screens/dev_console_screen.h"

#include <algorithm>
#include <array>

#include "engine/core/console/console_system.h"
#include "engine/core/console/cvar_registry.h"
#include "engine/core/engine_version.h"
#include "engine/core/input/input_system.h"
#include "engine/core/log.h"
#include "engine/ui/canvas_letterbox.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/screens/screen_input.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/panel.h"
#include "engine/ui/widgets/stack_panel.h"
#include "engine/ui/widgets/text_input.h"

namespace kavo::screens {
namespace {

using core::KeyCode;

// Used for completion only. The words are matched again in ExecuteCommand, so a new built-in needs
// an entry here and a branch there.
constexpr std::array<const char*, 7> kBuiltinNames = {"help", "clear", "list", "find", "echo", "version", "history"};
constexpr std::size_t kMaxHintCandidates = 8;
constexpr float kOutputTextSize = 14.0f;
// A line of text takes at most this many times its size (the UI font's line
// height is about 1.21 times the size), so this many never overflow a slot.
constexpr float kLineHeightFactor = 1.25f;
// Stands in until the first Layout has given the label a height.
constexpr float kDefaultOutputSlot = 170.0f;  // the output's share of the panel

// Puts line breaks between lines only, so there is no trailing empty line; an empty range gives an
// empty string.
std::string JoinLines(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last) {
    std::string text;
    for (auto it = first; it != last; ++it) {
        if (it != first) {
            text += '\n';
        }
        text += *it;
    }
    return text;
}

// Only printable ASCII gets through, so each character added is one byte and a backspace can
// remove it with a single pop_back. The limit is checked for every character, and whatever does
// not fit is dropped.
void AppendPrintable(std::string& text, const std::string& typed, std::size_t maxBytes) {
    for (const char c : typed) {
        // The console key types its character too; it never enters the line.
        if (c >= 32 && c <= 126 && c != '`' && text.size() < maxBytes) {
            text += c;
        }
    }
}

}  // namespace

DevConsoleScreen::DevConsoleScreen(std::string buildConfig)
    : Screen(kDevConsoleScreenId), m_buildConfig(std::move(buildConfig)) {}

DevConsoleScreen::~DevConsoleScreen() = default;

void DevConsoleScreen::OnEnter() {
    state = kScreenActive;
    // The transcript and history are not cleared here, so entering again adds the greeting below
    // the older output.
    m_historyCursor = -1;
    auto background = std::make_unique<ui::Panel>("ConsoleBackground");
    background->rect = {0.0f, 0.0f, ui::kCanvasWidth, 540.0f};
    background->backgroundColor = {0.0f, 0.0f, 0.0f, 0.85f};
    background->borderColor = {0.3f, 0.8f, 0.3f, 1.0f};
    background->borderThickness = 2.0f;
    background->padding = ui::UniformEdges(10.0f);
    auto* box = background->Add<ui::StackPanel>("ConsoleVBox", true);
    box->spacing = 5.0f;
    m_outputLabel = box->Add<ui::Label>("ConsoleOutput", "");
    m_outputLabel->size = kOutputTextSize;
    m_outputLabel->color = {0.2f, 1.0f, 0.2f, 1.0f};
    m_hint = box->Add<ui::Label>("CompletionHint", "");
    m_hint->size = 12.0f;
    m_hint->color = {0.4f, 0.8f, 0.4f, 0.6f};
    m_input = box->Add<ui::TextInput>("ConsoleInput", "> ", kMaxInputBytes);
    m_background = background.get();
    root = std::move(background);
    // Comes after the tree is built, because AddOutputLine also refreshes the label, which would
    // otherwise stay empty until the next refresh.
    AddOutputLine("Developer Console initialized. Type 'help' for commands.");
    core::Log(core::LogLevel::Info, "App", "DevConsoleScreen: entered");
}

// Null pointers are how the other methods know that the console is closed, so this goes together
// with dropping the tree.
void DevConsoleScreen::ClearWidgetReferences() {
    m_background = nullptr;
    m_outputLabel = nullptr;
    m_input = nullptr;
    m_hint = nullptr;
}

void DevConsoleScreen::OnExit() {
    state = kScreenInactive;
    ClearWidgetReferences();
    root.reset();
    core::Log(core::LogLevel::Info, "App", "DevConsoleScreen: exited");
}

void DevConsoleScreen::RefreshOutputLabel() {
    if (m_outputLabel == nullptr) {
        return;
    }
    // Only the newest lines that fit the output's slot are shown, so the
    // hint and the input line below are never covered; the log keeps all.
    const float slot = m_outputLabel->rect.h > 0.0f ? m_outputLabel->rect.h : kDefaultOutputSlot;
    // With the default slot, 170 / (14 * 1.25) is 9.7, so 9 lines fit. The lower bound of 1 keeps
    // the newest line visible in a very small slot.
    const auto fit = static_cast<std::size_t>(std::max(1.0f, slot / (m_outputLabel->size * kLineHeightFactor)));
    // Limiting the count to the lines that exist keeps the iterator below from running past the
    // start of m_output.
    const std::size_t shown = std::min(fit, m_output.size());
    m_outputLabel->text = JoinLines(m_output.end() - static_cast<std::ptrdiff_t>(shown), m_output.end());
}

void DevConsoleScreen::Draw(ui::DrawList& list) {
    if (!root) {
        return;
    }
    // Layout goes first because the refresh reads the label's height to decide how many lines fit.
    root->Layout({0.0f, 0.0f, ui::kCanvasWidth, ui::kCanvasHeight});
    RefreshOutputLabel();
    root->Draw(list);
}

void DevConsoleScreen::AddOutputLine(std::string line) {
    // The console's transcript also goes to the engine log.
    core::Log(core::LogLevel::Info, "App", "DevConsole: {}", line);
    m_output.push_back(std::move(line));
    // Drops the oldest lines from the front, so the newest kMaxOutputLines remain.
    if (m_output.size() > kMaxOutputLines) {
        m_output.erase(m_output.begin(), m_output.end() - kMaxOutputLines);
    }
    // Does nothing while the console is closed; the line is still stored and shows up after the
    // next entry.
    RefreshOutputLabel();
}

std::string DevConsoleScreen::GetInputText() const { return m_input != nullptr ? m_input->text : std::string(); }

void DevConsoleScreen::SetInputText(std::string text) {
    if (m_input != nullptr) {
        m_input->SetText(std::move(text));
    }
}

std::string DevConsoleScreen::GetHint() const { return m_hint != nullptr ? m_hint->text : std::string(); }

std::string DevConsoleScreen::GetOutputText() const {
    return m_outputLabel != nullptr ? m_outputLabel->text : std::string();
}

bool DevConsoleScreen::HandleInput(const ScreenInput& in) {
    // While the console key is held, the frame's typing is dropped and the input is still
    // consumed, so it does not reach the line.
    if (in.KeyDown(KeyCode::Grave) || m_input == nullptr || in.input == nullptr) {
        return true;
    }
    std::string text = m_input->text;
    AppendPrintable(text, in.input->TypedText(), kMaxInputBytes);
    // Backspaces are applied after the frame's typed text: "ab" and one backspace in the same
    // frame leave "a". Extra ones stop at the empty line.
    for (std::int32_t i = 0; i < in.input->BackspaceCount() && !text.empty(); ++i) {
        text.pop_back();
    }
    // Stored before the keys are looked at, so characters typed in the same frame as Enter are
    // part of the submitted line.
    m_input->SetText(std::move(text));

    if (in.KeyPressed(KeyCode::Enter)) {
        Submit();
    } else if (in.KeyPressed(KeyCode::Tab)) {
        Complete();
    } else if (in.KeyPressed(KeyCode::Up)) {
        NavigateHistory(-1);
    } else if (in.KeyPressed(KeyCode::Down)) {
        NavigateHistory(+1);
    }
    return true;
}

void DevConsoleScreen::Submit() {
    if (m_input == nullptr || m_input->text.empty()) {
        return;
    }
    // A copy, because the command may close the console and destroy the input widget while the
    // line is still in use.
    const std::string line = m_input->text;
    // Recorded before it runs, so a submitted "history" lists itself as the last entry.
    m_history.push_back(line);
    if (m_history.size() > kMaxHistory) {
        m_history.erase(m_history.begin(), m_history.end() - kMaxHistory);
    }
    // All of the editing state is reset before the command runs, since m_hint may be gone
    // afterwards.
    m_historyCursor = -1;
    m_candidates.clear();
    m_candidateCursor = -1;
    m_completionPrefix.clear();
    m_hint->text.clear();
    ExecuteCommand(line);
    // The command may have closed the console (its tree is gone then).
    if (m_input != nullptr) {
        m_input->text.clear();
    }
}

void DevConsoleScreen::Complete() {
    if (m_input == nullptr || m_input->text.empty()) {
        return;
    }
    if (m_input->text != m_completionPrefix || m_candidates.empty()) {
        m_completionPrefix = m_input->text;
        m_candidates.clear();
        m_candidateCursor = -1;
        // Built-in names are collected first, so they come ahead of console variables. The match
        // is case-sensitive and from the start of the name.
        for (const char* name : kBuiltinNames) {
            if (std::string_view(name).starts_with(m_completionPrefix)) {
                m_candidates.emplace_back(name);
            }
        }
        for (const auto& [name, cvar] : core::CVarRegistry::Get().GetAll()) {
            if (name.starts_with(m_completionPrefix)) {
                m_candidates.push_back(name);
            }
        }
        // With no match the typed text stays as it is and only an old hint is removed. This also
        // keeps the remainder below from dividing by zero.
        if (m_candidates.empty()) {
            m_hint->text.clear();
            return;
        }
    }
    m_candidateCursor = (m_candidateCursor + 1) % static_cast<std::int32_t>(m_candidates.size());
    m_input->SetText(m_candidates[static_cast<std::size_t>(m_candidateCursor)]);
    std::string hint;
    // A single match needs no hint, as it is already in the input line. If "h" matches just "help"
    // and "history", the line becomes "help" and the hint reads "help  history".
    if (m_candidates.size() >= 2) {
        const std::size_t shown = std::min(m_candidates.size(), kMaxHintCandidates);
        for (std::size_t i = 0; i < shown; ++i) {
            hint += (i == 0 ? "" : "  ") + m_candidates[i];
        }
        // Ten candidates show the first eight followed by the dots.
        if (m_candidates.size() > kMaxHintCandidates) {
            hint += "  ...";
        }
    }
    m_hint->text = std::move(hint);
}

// A cursor of -1 means that no history entry is selected. With three entries, Up goes to 2, 1, 0
// and then stays at 0; Down from 2 reaches 3, which resets the cursor to -1 and empties the line.
// Text typed before browsing is not kept.
void DevConsoleScreen::NavigateHistory(std::int32_t direction) {
    if (m_history.empty() || m_input == nullptr) {
        return;
    }
    const auto count = static_cast<std::int32_t>(m_history.size());
    if (direction < 0) {
        if (m_historyCursor == -1) {
            m_historyCursor = count - 1;
        } else if (m_historyCursor > 0) {
            --m_historyCursor;
        }
    } else {
        if (m_historyCursor == -1) {
            return;
        }
        if (++m_historyCursor >= count) {
            m_historyCursor = -1;
            m_input->text.clear();
            return;
        }
    }
    m_input->SetText(m_history[static_cast<std::size_t>(m_historyCursor)]);
}

void DevConsoleScreen::ExecuteCommand(const std::string& line) {
    if (line.empty()) {
        return;
    }
    // Echoed before anything runs, so the answers appear below their command.
    AddOutputLine("> " + line);
    core::CVarRegistry& cvars = core::CVarRegistry::Get();
    // Returns how many variables it printed so the caller can report an empty result itself. An
    // empty prefix matches every name, which is how "list" uses it.
    const auto listMatching = [&](std::string_view prefix) {
        std::size_t found = 0;
        for (const auto& [name, cvar] : cvars.GetAll()) {
            if (name.starts_with(prefix)) {
                AddOutputLine("  " + name + " = " + cvar->ToString());
                ++found;
            }
        }
        return found;
    };

    if (line == "help") {
        for (const char* text :
             {"Commands:", "  help                  - Show this help", "  clear                 - Clear the output log",
              "  list                  - List all CVars", "  find <prefix>         - Search CVars by prefix",
              "  echo <text>           - Print text to console", "  version               - Show engine version",
              "  history               - Show command history", "  <cvar.name>           - Print current CVar value",
              "  <cvar.name> <value>   - Set CVar to value", "  Tab                   - Autocomplete CVar names"}) {
            AddOutputLine(text);
        }
    } else if (line == "clear") {
        // This also removes the echoed "> clear" line, so the transcript ends up empty.
        m_output.clear();
        RefreshOutputLabel();
    } else if (line == "version") {
        AddOutputLine("  KavoEngine v" + std::string(core::GetEngineVersionString()) + " (" + m_buildConfig + ")");
    } else if (line == "history") {
        if (m_history.empty()) {
            AddOutputLine("  (No command history)");
        }
        // Numbering starts at 1 and follows the kept history, so the numbers shift once old
        // entries are dropped.
        for (std::size_t i = 0; i < m_history.size(); ++i) {
            AddOutputLine("  " + std::to_string(i + 1) + ": " + m_history[i]);
        }
    } else if (line.size() >= 6 && line.starts_with("echo ")) {
        // The word and its blank take 5 bytes, and the size check demands at least one more. A
        // bare "echo" therefore falls through to the lookup by name at the end.
        AddOutputLine("  " + line.substr(5));
    } else if (line.size() >= 6 && line.starts_with("find ")) {
        const std::string prefix = line.substr(5);
        if (listMatching(prefix) == 0) {
            AddOutputLine("  No CVars matching '" + prefix + "'");
        }
    } else if (line == "list") {
        if (listMatching("") == 0) {
            AddOutputLine("  (No CVars registered)");
        }
    } else {
        // Splits the line into a name and the rest. For "  a.b  1 2" start is 2, end is 5 and
        // valueStart is 7, giving the name "a.b" and the value "1 2". Blanks inside or after the
        // value are kept, and a missing part becomes an empty string.
        const std::size_t start = line.find_first_not_of(" \t");
        const std::size_t end = start == std::string::npos ? std::string::npos : line.find_first_of(" \t", start);
        const std::string name = start == std::string::npos ? std::string() : line.substr(start, end - start);
        const std::size_t valueStart = end == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", end);
        const std::string value = valueStart == std::string::npos ? std::string() : line.substr(valueStart);
        core::ConsoleSystem& console = core::ConsoleSystem::Get();
        // The name is empty only when the line holds nothing but blanks and tabs.
        if (name.empty()) {
            AddOutputLine("Invalid command: " + line);
        } else if (console.HasCommand(name)) {
            // Gets the whole line rather than the split parts. A console command takes precedence
            // over a variable of the same name. It may close this screen's widgets, which
            // AddOutputLine tolerates because the refresh checks the label.
            const std::string reply = console.Execute(line);
            if (reply.empty()) {
                AddOutputLine("  (ok)");
            }
            for (std::size_t from = 0; from < reply.size();) {
                // A missing line break gives npos, which the minimum turns into the end of the
                // reply. "a\nb" prints "a" and "b", and a trailing break adds no empty line
                // because from then equals the size.
                const std::size_t nl = std::min(reply.find('\n', from), reply.size());
                AddOutputLine("  " + reply.substr(from, nl - from));
                from = nl + 1;
            }
        } else if (core::CVar* cvar = cvars.Find(name)) {
            if (value.empty()) {
                AddOutputLine("  " + name + " = " + cvar->ToString());
            } else if (cvar->SetFromString(value)) {
                // Prints the variable's own text after the change rather than what was typed, so
                // the user sees the value as it is now held.
                AddOutputLine("  " + name + " = " + cvar->ToString());
            } else {
                AddOutputLine("  Failed to set " + name + " to '" + value + "'");
            }
        } else {
            AddOutputLine("Unknown CVar: " + name);
        }
    }
}

}  // namespace kavo::screens
