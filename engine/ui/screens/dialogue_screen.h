#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/ui/screens/screen.h"

namespace kavo::ui {
class Label;
class Panel;
class StackPanel;
}  // namespace kavo::ui

namespace kavo::screens {

/// One answer the player can pick.
struct DialogueChoice {
    std::string text;
};

/// A line of dialogue at the bottom of the canvas (screen 11): the speaker,
/// the text revealed like a typewriter and, optionally, numbered choices.
/// Its owner fills in speaker, text and choices and installs the actions; the
/// reveal restarts on every entry.
class DialogueScreen : public Screen {
public:
    static constexpr float kDefaultRevealSpeed = 40.0f;  // characters per second

    DialogueScreen();
    ~DialogueScreen() override;

    void OnEnter() override;
    void OnExit() override;
    /// Reveals the text by the elapsed time.
    void Update(double dt) override;
    /// A press of the left button reveals the rest, advances without choices
    /// or runs the choice button under the pointer; Escape advances once the
    /// text is out, else reveals it. Consumes all input.
    [[nodiscard]] bool HandleInput(const ScreenInput& input) override;

    /// Builds the tree from speaker and choices and replaces the root.
    void BuildWidgetTree();

    void SetOnAdvance(std::function<void()> action) { m_onAdvance = std::move(action); }
    void SetOnChoice(std::function<void(std::int32_t)> action) { m_onChoice = std::move(action); }

    [[nodiscard]] std::uint32_t GetRevealedCount() const { return m_revealed; }
    [[nodiscard]] bool IsFullyRevealed() const { return m_fullyRevealed; }
    [[nodiscard]] ui::Label* GetTextLabel() const { return m_textLabel; }
    [[nodiscard]] ui::Label* GetSpeakerLabel() const { return m_speakerLabel; }
    [[nodiscard]] ui::Label* GetContinueHint() const { return m_hint; }
    [[nodiscard]] ui::StackPanel* GetChoiceBox() const { return m_choiceBox; }

    std::string speaker;
    std::string text;  // bytes
    std::vector<DialogueChoice> choices;
    float revealSpeed = kDefaultRevealSpeed;

private:
    void RevealAll();
    void Advance();
    void ClearWidgetReferences();

    std::function<void()> m_onAdvance;
    std::function<void(std::int32_t)> m_onChoice;
    std::uint32_t m_revealed = 0;
    float m_progress = 0.0f;
    bool m_fullyRevealed = false;

    ui::Panel* m_background = nullptr;
    ui::Panel* m_box = nullptr;
    ui::Label* m_speakerLabel = nullptr;
    ui::Label* m_textLabel = nullptr;
    ui::StackPanel* m_choiceBox = nullptr;  // null without choices
    ui::Label* m_hint = nullptr;
};

}  // namespace kavo::screens
