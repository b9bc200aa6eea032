/*
 * Shows the death card and turns clicks on its three buttons into the actions its owner installed.
 * OnEnter builds the tree from the current message, cause and tip, and OnExit drops it. In
 * between, HandleInput passes each left press to the buttons, whose handlers log a line and run
 * the matching action. The handlers refer to the action members directly, so actions may be
 * installed before or after the build.
 */
#include "engine/ui/screens/game_over_screen.h"

#include "engine/core/data/localization.h"
#include "engine/core/log.h"
#include "engine/ui/screens/screen_input.h"
#include "engine/ui/screens/screen_widgets.h"
#include "engine/ui/widgets/button.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/panel.h"
#include "engine/ui/widgets/stack_panel.h"

namespace kavo::screens {
namespace {

using core::Log;
using core::LogLevel;

/// A button that logs its line and runs its action (copied, as the action
/// may take the screen off the stack).
ui::Button* AddActionButton(ui::Widget& parent, const char* name, const char* textKey, const char* line,
                            const std::function<void()>& action) {
    // The key is looked up while building, so a button follows a locale change only once the tree
    // is rebuilt.
    auto* button = parent.Add<ui::Button>(name, core::Localization::Get().Lookup(textKey));
    // The handler holds a reference to the caller's std::function, not a copy, so the caller must
    // pass an object that is still alive at every click, as a member of the screen is; a temporary
    // would dangle. The line is kept as a bare pointer and needs the same lifetime, which string
    // literals have.
    button->SetOnClick([line, &action] {
        Log(LogLevel::Info, "App", "{}", line);
        if (action) {
            const std::function<void()> run = action;
            run();
        }
    });
    return button;
}

}  // namespace

GameOverScreen::GameOverScreen() : Screen(kGameOverScreenId) {}

GameOverScreen::~GameOverScreen() = default;

void GameOverScreen::OnEnter() {
    state = kScreenActive;
    BuildWidgetTree();
    Log(LogLevel::Info, "App", "GameOverScreen: entered");
}

void GameOverScreen::ClearWidgetReferences() {
    m_overlay = nullptr;
    m_message = nullptr;
    m_cause = nullptr;
    m_tip = nullptr;
    m_respawn = nullptr;
    m_load = nullptr;
    m_quit = nullptr;
}

void GameOverScreen::OnExit() {
    state = kScreenInactive;
    ClearWidgetReferences();
    root.reset();
    Log(LogLevel::Info, "App", "GameOverScreen: exited");
}

void GameOverScreen::BuildWidgetTree() {
    // The cause and tip labels are optional, so a rebuild without them must find their pointers
    // already null.
    ClearWidgetReferences();
    auto overlay = std::make_unique<ui::Panel>("GameOverOverlay");
    overlay->backgroundColor = {0.15f, 0.02f, 0.02f, 0.85f};
    overlay->padding = {200.0f, 350.0f, 200.0f, 350.0f};
    auto* card = overlay->Add<ui::Panel>("GameOverCard");
    card->backgroundColor = {0.08f, 0.08f, 0.1f, 0.95f};
    card->borderColor = {0.6f, 0.15f, 0.15f, 1.0f};
    card->borderThickness = 2.0f;
    card->padding = ui::UniformEdges(50.0f);
    auto* box = card->Add<ui::StackPanel>("GameOverVBox", true);
    box->spacing = 20.0f;
    m_message = AddStyledLabel(*box, "GameOverMessage", message, 56.0f, {0.85f, 0.15f, 0.15f, 1.0f});
    if (!cause.empty()) {
        m_cause = AddStyledLabel(*box, "GameOverCause", cause, 20.0f, {0.7f, 0.7f, 0.7f, 1.0f});
    }
    if (!tip.empty()) {
        m_tip = AddStyledLabel(*box, "GameOverTip", tip, 16.0f, {0.5f, 0.5f, 0.6f, 1.0f});
    }
    box->Add<ui::Label>("GameOverSpacer", "");
    m_respawn = AddActionButton(*box, "RespawnButton", "ui.gameover.respawn", "GameOver: Respawn clicked", m_onRespawn);
    m_load = AddActionButton(*box, "LoadSaveButton", "ui.gameover.load_last", "GameOver: Load Last Save clicked",
                             m_onLoadLast);
    m_quit = AddActionButton(*box, "GameOverQuitButton", "ui.pause.quit_to_menu", "GameOver: Quit to Menu clicked",
                             m_onQuitToMenu);
    // Taken before the move, which leaves the local pointer null; the panel itself does not move.
    m_overlay = overlay.get();
    root = std::move(overlay);
}

bool GameOverScreen::HandleInput(const ScreenInput& in) {
    if (!in.MousePressed(core::MouseButton::Left)) {
        return true;
    }
    (void)ClickButtonAt(root.get(), in.Pointer(), {m_respawn, m_load, m_quit});
    // No member is read after the click, as its action may have taken the screen off the stack.
    return true;
}

}  // namespace kavo::screens
