#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ui/screens/screen.h"

namespace kavo::ui {
class Label;
class Panel;
class TextInput;
}  // namespace kavo::ui

namespace kavo::screens {

/// The in-game developer console (screen 8): a translucent panel over the
/// top half of the canvas with the newest output lines, a completion hint and
/// an input line. Lines typed there run console-local commands (help, clear,
/// list, find, echo, version, history), console commands, or CVar reads and
/// writes. The log (512 lines) and history (64 lines) outlive its visits.
class DevConsoleScreen : public Screen {
public:
    static constexpr std::size_t kMaxOutputLines = 512;
    static constexpr std::size_t kMaxHistory = 64;
    static constexpr std::uint32_t kMaxInputBytes = 512;

    /// buildConfig names the build in the "version" reply.
    explicit DevConsoleScreen(std::string buildConfig);
    ~DevConsoleScreen() override;

    void OnEnter() override;
    void OnExit() override;
    void Draw(ui::DrawList& list) override;
    /// Takes the frame's typed characters and Backspaces into the input line
    /// and acts on presses of Return, Tab, Up and Down; consumes all input.
    [[nodiscard]] bool HandleInput(const ScreenInput& input) override;

    /// Appends a line, dropping the oldest beyond 512.
    void AddOutputLine(std::string line);
    /// Interprets one submitted line; every reply line goes to the output.
    void ExecuteCommand(const std::string& line);
    /// Walks the history: -1 older, +1 newer.
    void NavigateHistory(std::int32_t direction);
    /// Tab: completes the input from the command and CVar names.
    void Complete();
    /// Return: submits the input line.
    void Submit();

    [[nodiscard]] const std::vector<std::string>& GetOutput() const { return m_output; }
    [[nodiscard]] const std::vector<std::string>& GetHistory() const { return m_history; }
    /// The input line's text; empty while the screen is not shown.
    [[nodiscard]] std::string GetInputText() const;
    void SetInputText(std::string text);
    /// The completion hint's text; empty while the screen is not shown.
    [[nodiscard]] std::string GetHint() const;
    /// The output label's text: the newest lines that fit its slot.
    [[nodiscard]] std::string GetOutputText() const;

private:
    void RefreshOutputLabel();
    void ClearWidgetReferences();

    std::string m_buildConfig;
    std::vector<std::string> m_output;   // oldest first
    std::vector<std::string> m_history;  // oldest first
    std::int32_t m_historyCursor = -1;   // -1: not browsing
    std::vector<std::string> m_candidates;
    std::int32_t m_candidateCursor = -1;
    std::string m_completionPrefix;

    ui::Panel* m_background = nullptr;
    ui::Label* m_outputLabel = nullptr;
    ui::TextInput* m_input = nullptr;
    ui::Label* m_hint = nullptr;
};

}  // namespace kavo::screens
