#pragma once

#include <cstdint>

#include "engine/core/input/touch_controls.h"
#include "engine/ui/canvas_letterbox.h"

namespace kavo::core {
class InputSystem;
class NativeTouchQueue;
}  // namespace kavo::core

namespace kavo::ui {
class DrawList;
}

namespace kavo::app {

/// The engine's touch handling: feeds native touches, or the left mouse button
/// standing in for finger 0, to the on-screen touch controls (shown while the
/// HUD is the top screen) and to the input system, and writes the controls'
/// stick and buttons into the gamepad state. Main thread only.
class TouchInputProcessor {
public:
    /// touchControls (the --touch-controls flag) turns on both the overlay and
    /// mouse emulation; without it native touches go straight to the input system.
    explicit TouchInputProcessor(bool touchControls)
        : m_touchControls(touchControls), m_mouseEmulation(touchControls) {}

    /// Once per frame after the event pump. windowWidth/Height are the
    /// window's pixel size; hudOnTop says the HUD (screen 5) is the top screen.
    /// Logs "Touch input: overlay {} ({})" on the first call in the process.
    void Process(core::InputSystem& input, core::NativeTouchQueue& queue, std::int32_t windowWidth,
                 std::int32_t windowHeight, bool hudOnTop);

    /// Appends the controls (stick base, knob, five labelled buttons) in canvas units.
    void DrawOverlay(ui::DrawList& list) const;

    [[nodiscard]] bool TouchControlsEnabled() const { return m_touchControls; }
    [[nodiscard]] bool MouseEmulation() const { return m_mouseEmulation; }
    [[nodiscard]] bool OverlayActive() const { return m_overlayWasActive; }
    [[nodiscard]] bool MouseCaptured() const { return m_mouseCaptured; }
    [[nodiscard]] core::TouchControls& Controls() { return m_controls; }
    [[nodiscard]] const core::TouchControls& Controls() const { return m_controls; }

private:
    void EmulateFingerWithMouse(core::InputSystem& input, bool overlayActive);

    bool m_touchControls = false;
    bool m_mouseEmulation = false;
    core::TouchControls m_controls;
    ui::CanvasLetterbox m_letterbox;  // the window's mapping onto the canvas, this frame
    bool m_previousLeftDown = false;
    bool m_mouseCaptured = false;
    bool m_overlayWasActive = false;
};

}  // namespace kavo::app
