// Input to the game's menus: the module feeds its own menus once a frame
// (the engine gives menus of game modules no input), pauses a match on the
// back input, and types into the JOIN GAME menu's fields.
#include <string>

#include "engine/app/engine.h"
#include "engine/core/platform/platform_window.h"
#include "engine/core/input/input_system.h"
#include "engine/core/log.h"
#include "engine/ui/canvas_letterbox.h"
#include "engine/ui/screens/menu_screen.h"
#include "engine/ui/screens/screen_manager.h"
#include "projects/OrlithHold/Source/frontend/menu_ids.h"
#include "projects/OrlithHold/Source/frontend/text_entry.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"

namespace orlith {

namespace {

using kavo::core::GamepadButton;
using kavo::core::InputSystem;
using kavo::core::KeyCode;

// The engine's back input: Escape or the gamepad's Start.
bool BackHeld(const InputSystem& input) {
    return input.IsKeyDown(KeyCode::Escape) || input.IsGamepadButtonDown(GamepadButton::Start);
}

}  // namespace

void OrlithHold::RouteMenuInput() {
    kavo::screens::ScreenManager* screens = m_context.screens;
    if (screens == nullptr) {
        return;
    }
    const InputSystem& input = InputSystem::Get();
    const bool back = BackHeld(input);
    const bool backEdge = back && !m_prevBack;
    m_prevBack = back;

    if (m_state == FrontEndState::InMatch) {
        if (backEdge) {
            // Online the match goes on behind the menu; offline it freezes.
            m_state = FrontEndState::Paused;
            SetMouseCaptured(false);
            screens->PushScreen(kPauseMenuId);
        }
        return;
    }

    kavo::screens::Screen* top = screens->GetTopScreen();
    kavo::screens::MenuScreen* menu = nullptr;
    for (kavo::screens::MenuScreen* own : {m_titleMenu, m_playMenu, m_joinMenu, m_joiningMenu, m_pauseMenu,
                                           m_settingsMenu, m_infoMenu, m_resultMenu}) {
        if (own != nullptr && own == top) {
            menu = own;
        }
    }
    if (menu == nullptr) {
        return;
    }
    if (menu == m_joinMenu && m_editingField != EditField::None) {
        EditJoinField();
        return;
    }
    if (m_suppressMenuInput) {
        if (back || input.IsKeyDown(KeyCode::Enter)) {
            return;
        }
        m_suppressMenuInput = false;
    }
    kavo::ui::CanvasLetterbox box;
    // Mapped with the size the menu is drawn at, which the window's own
    // report may not match.
    if (const kavo::app::Engine* engine = m_context.engine; engine != nullptr) {
        box = kavo::ui::ComputeCanvasLetterbox(static_cast<float>(engine->GetDrawnWidth()),
                                               static_cast<float>(engine->GetDrawnHeight()));
    }
    menu->HandleInput(input, box.scaleX, box.scaleY, box.offsetX, box.offsetY, backEdge);
}

void OrlithHold::StartEditing(EditField field) {
    m_editingField = field;
    // The press that started editing must not also finish it.
    m_prevReturn = true;
    m_prevEscape = true;
}

void OrlithHold::EditJoinField() {
    const InputSystem& input = InputSystem::Get();
    std::string& text = m_editingField == EditField::Name ? m_profile.name : m_serverText;
    AppendTypedText(m_editingField, text, input.TypedText());
    ApplyBackspaces(text, input.BackspaceCount());

    const bool enter = input.IsKeyDown(KeyCode::Enter);
    const bool escape = input.IsKeyDown(KeyCode::Escape);
    if ((enter && !m_prevReturn) || (escape && !m_prevEscape)) {
        if (m_editingField == EditField::Name) {
            m_profile.name = SanitizePlayerName(m_profile.name);
            if (m_profile.name.empty()) {
                m_profile.name = "Player";
            }
            SaveProfile();
        }
        m_editingField = EditField::None;
        m_suppressMenuInput = true;
        PlayUiSound("ui_select", 0.5f);
        return;
    }
    m_prevReturn = enter;
    m_prevEscape = escape;
}

}  // namespace orlith
