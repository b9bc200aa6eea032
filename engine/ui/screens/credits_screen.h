#pragma once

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

/// One line of the credits; headers stand out.
struct CreditsEntry {
    std::string text;  // empty: a spacer line
    bool header = false;
};

/// The engine's credits list (32 lines).
[[nodiscard]] std::vector<CreditsEntry> DefaultCredits();

/// The credits (screen 7): lines rising from the bottom of the canvas until
/// the last has left the top, or until skipped. Reports the end once per
/// entry through the finished action.
class CreditsScreen : public Screen {
public:
    static constexpr float kDefaultSpeed = 40.0f;  // canvas units per second
    static constexpr float kFastSpeed = 120.0f;

    CreditsScreen();
    ~CreditsScreen() override;

    void OnEnter() override;
    void OnExit() override;
    /// Scrolls; finishes once the list has passed the whole canvas.
    void Update(double dt) override;
    /// Lays the list out below the scrolled top edge and draws it.
    void Draw(ui::DrawList& list) override;
    /// Escape or a press of the left button skips to the end; Down held
    /// speeds the list up, Up held slows it to normal. Consumes all input.
    [[nodiscard]] bool HandleInput(const ScreenInput& input) override;

    void SetOnFinished(std::function<void()> action) { m_onFinished = std::move(action); }

    [[nodiscard]] float GetScrollOffset() const { return m_offset; }
    [[nodiscard]] float GetContentHeight() const { return m_contentHeight; }
    [[nodiscard]] bool IsFinished() const { return m_finished; }
    [[nodiscard]] ui::StackPanel* GetEntryBox() const { return m_box; }

    /// Filled with DefaultCredits() on the first entry when empty.
    std::vector<CreditsEntry> entries;
    float speed = kDefaultSpeed;

private:
    void BuildWidgetTree();
    void Finish(const char* line);

    std::function<void()> m_onFinished;
    float m_offset = 0.0f;
    float m_contentHeight = 0.0f;
    bool m_finished = false;

    ui::Panel* m_background = nullptr;
    ui::StackPanel* m_box = nullptr;
    ui::Label* m_skipHint = nullptr;
};

}  // namespace kavo::screens
