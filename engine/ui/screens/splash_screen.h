#pragma once

#include <functional>

#include "engine/ui/screens/screen.h"

namespace kavo::ui {
class Label;
class Panel;
class ProgressBar;
}  // namespace kavo::ui

namespace kavo::screens {

/// The engine's title card (screen 0): title, version, a progress bar and a
/// status line, shown for at least a minimum duration. Swallows all input;
/// reports the end of the minimum duration once per entry through the
/// finished action.
class SplashScreen : public Screen {
public:
    static constexpr float kDefaultMinimumDuration = 2.0f;  // seconds

    SplashScreen();
    ~SplashScreen() override;

    void OnEnter() override;
    void OnExit() override;
    /// Advances the bar and the status line.
    void Update(double dt) override;
    [[nodiscard]] bool HandleInput(const ScreenInput& input) override;

    void SetOnFinished(std::function<void()> action) { m_onFinished = std::move(action); }

    [[nodiscard]] bool IsFinished() const { return m_finished; }
    [[nodiscard]] ui::Label* GetStatus() const { return m_status; }
    [[nodiscard]] ui::ProgressBar* GetProgressBar() const { return m_progress; }

    float minimumDuration = kDefaultMinimumDuration;
    /// A progress the owner may raise; the bar never shows less. Reset on entry.
    float progressFloor = 0.0f;

private:
    void BuildWidgetTree();
    void ClearWidgetReferences();

    std::function<void()> m_onFinished;
    float m_elapsed = 0.0f;
    bool m_finished = false;

    ui::Panel* m_background = nullptr;
    ui::Label* m_title = nullptr;
    ui::Label* m_version = nullptr;
    ui::Label* m_status = nullptr;
    ui::ProgressBar* m_progress = nullptr;
};

}  // namespace kavo::screens
