/*
 * Turns keyboard and mouse state into the local unit's command and decides when the window holds
 * the mouse. Capture state is kept in the window itself, so the other methods ask MouseCaptured
 * instead of tracking a flag. Without an engine there is no window, and capture requests do
 * nothing.
 */
#include "engine/app/engine.h"
#include "engine/core/input/input_system.h"
#include "engine/core/platform/platform_window.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"

namespace orlith {

kavo::core::PlatformWindow* OrlithHold::Window() const {
    return m_context.engine != nullptr ? &m_context.engine->GetWindow() : nullptr;
}

bool OrlithHold::MouseCaptured() const {
    const kavo::core::PlatformWindow* window = Window();
    return window != nullptr && window->IsRelativeMouseMode();
}

void OrlithHold::SetMouseCaptured(bool captured) {
    if (kavo::core::PlatformWindow* window = Window()) {
        window->SetRelativeMouseMode(captured);
    }
}

InputCommand OrlithHold::ReadLocalInput() {
    // An empty command is returned while the console has the keyboard, so typing there does not
    // steer the unit.
    if (!m_hasRenderer || m_state != FrontEndState::InMatch || ConsoleTakesKeyboard(m_context.screens)) {
        return {};
    }
    return m_localInput.Read(kavo::core::InputSystem::Get(), m_cameraYaw, MouseCaptured());
}

void OrlithHold::UpdateMouseCapture() {
    if (Window() == nullptr) {
        return;
    }
    const kavo::core::InputSystem& input = kavo::core::InputSystem::Get();
    // True just in the frame a key goes down, not while it is held.
    const auto pressed = [&input](kavo::core::KeyCode key) { return input.IsKeyDown(key) && !input.WasKeyDown(key); };
    // With menus, Escape belongs to the pause menu, which releases the mouse itself.
    if (!m_interactive && pressed(kavo::core::KeyCode::Escape)) {
        SetMouseCaptured(false);
    }
    const kavo::core::MouseButton left = kavo::core::MouseButton::Left;
    // Only a fresh click captures: a button held since an earlier frame does not grab the mouse
    // when the match begins.
    if (m_state == FrontEndState::InMatch && input.IsMouseButtonDown(left) && !input.WasMouseButtonDown(left) &&
        !MouseCaptured()) {
        SetMouseCaptured(true);
        // The click that captured the mouse is not a pulse.
        m_localInput.HoldPulse();
    }
}

}  // namespace orlith
