#pragma once

#include <functional>
#include <string>

#include "engine/ui/screens/screen.h"

namespace kavo::ui {
class Button;
class Label;
class Panel;
}  // namespace kavo::ui

namespace kavo::screens {

/// The death card (screen 6): a message, an optional cause and tip, and the
/// Respawn, Load Last Save and Quit to Menu buttons, whose outcomes go to
/// actions its owner installs. Games may register their own screen 6.
class GameOverScreen : public Screen {
public:
    GameOverScreen();
    ~GameOverScreen() override;

    void OnEnter() override;
    void OnExit() override;
    /// A press of the left button on a button runs it. Consumes all input.
    [[nodiscard]] bool HandleInput(const ScreenInput& input) override;

    /// Builds the tree from message, cause and tip, with the button texts of
    /// the current locale, and replaces the root.
    void BuildWidgetTree();

    void SetOnRespawn(std::function<void()> action) { m_onRespawn = std::move(action); }
    void SetOnLoadLast(std::function<void()> action) { m_onLoadLast = std::move(action); }
    void SetOnQuitToMenu(std::function<void()> action) { m_onQuitToMenu = std::move(action); }

    [[nodiscard]] ui::Button* GetRespawnButton() const { return m_respawn; }
    [[nodiscard]] ui::Button* GetLoadButton() const { return m_load; }
    [[nodiscard]] ui::Button* GetQuitButton() const { return m_quit; }

    std::string message = "YOU DIED";
    std::string cause;  // no cause line when empty
    std::string tip;    // no tip line when empty

private:
    void ClearWidgetReferences();

    std::function<void()> m_onRespawn;
    std::function<void()> m_onLoadLast;
    std::function<void()> m_onQuitToMenu;

    ui::Panel* m_overlay = nullptr;
    ui::Label* m_message = nullptr;
    ui::Label* m_cause = nullptr;
    ui::Label* m_tip = nullptr;
    ui::Button* m_respawn = nullptr;
    ui::Button* m_load = nullptr;
    ui::Button* m_quit = nullptr;
};

}  // namespace kavo::screens
