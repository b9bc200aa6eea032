// The immediate-mode Gui: created at start-up when the engine has a window,
// fed one frame of input and drawn in window pixels by the rendering block.
#include <array>
#include <utility>

#include "engine/app/engine.h"
#include "engine/core/input/input_system.h"
#include "engine/core/log.h"
#include "engine/rhi/renderer.h"
#include "engine/ui/gui/gui.h"

namespace kavo::app {

using core::KeyCode;
using core::Log;
using core::LogLevel;

// Headless runs leave m_gui null, which DrawGui takes as nothing to draw.
void Engine::StartGui() {
    if (m_headless) {
        return;
    }
    m_gui = std::make_unique<ui::Gui>();
    m_gui->Initialize(m_renderer ? m_renderer->GetFont() : nullptr);
    const float scale = m_window.GetDisplayScale();
    ui::GuiStyle style = ui::GuiStyle::Dark();
    style.ScaleAllSizes(scale);
    m_gui->SetStyle(style);
    Log(LogLevel::Info, "Editor", "Custom Gui framework initialized (dpiScale={:.2f})", scale);
}

// Turns polled held states into press and release edges by comparing them with the latches left by
// the previous call. Call it once per frame: a second call would find the latches already updated
// and the text already taken, and would report no presses and no typing.
ui::GuiInput Engine::BuildGuiInput() {
    const core::InputSystem& input = core::InputSystem::Get();
    ui::GuiInput gui;
    gui.mouseX = input.MouseX();
    gui.mouseY = input.MouseY();
    gui.mouseDeltaX = input.MouseDeltaX();
    gui.mouseDeltaY = input.MouseDeltaY();
    gui.wheel = input.WheelDelta();
    // The Gui's buttons are left, right, middle: the engine's first three.
    for (std::size_t b = 0; b < gui.mouseDown.size(); ++b) {
        const bool down = input.IsMouseButtonDown(static_cast<core::MouseButton>(b));
        gui.mouseDown[b] = down;
        // A button that is up, down, down, up over four frames is pressed in the second and
        // released in the fourth only.
        gui.mousePressed[b] = down && !m_guiMouseLatches[b];
        gui.mouseReleased[b] = !down && m_guiMouseLatches[b];
        m_guiMouseLatches[b] = down;
    }
    // Keys get a pressed edge but, unlike the mouse buttons, no released one.
    for (std::size_t k = 0; k < core::kKeyCount; ++k) {
        const bool down = input.IsKeyDown(static_cast<KeyCode>(k));
        gui.keysDown[k] = down;
        gui.keysPressed[k] = down && !m_guiKeyLatches[k];
        m_guiKeyLatches[k] = down;
    }
    gui.shift = input.IsKeyDown(KeyCode::LeftShift) || input.IsKeyDown(KeyCode::RightShift);
    gui.ctrl = input.IsKeyDown(KeyCode::LeftCtrl) || input.IsKeyDown(KeyCode::RightCtrl);
    gui.alt = input.IsKeyDown(KeyCode::LeftAlt) || input.IsKeyDown(KeyCode::RightAlt);
    // Takes the text and leaves the buffer empty, so typed characters are handed to the Gui in one
    // frame only.
    gui.text = std::exchange(m_guiText, std::string());
    return gui;
}

void Engine::DrawGui() {
    if (!m_gui) {
        return;
    }
    m_gui->BeginFrame(BuildGuiInput(), static_cast<float>(GetDrawnWidth()), static_cast<float>(GetDrawnHeight()));
    m_gui->EndFrame();
    if (!m_gui->GetDrawList().Empty()) {
        // m_renderer is used unchecked because RenderFrame, which calls this, returns early
        // without a renderer. Any new caller must ensure the same.
        m_renderer->SubmitUI({&m_gui->GetDrawList().commands, true});
    }
}

}  // namespace kavo::app
