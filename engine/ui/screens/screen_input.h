#pragma once

#include <glm/vec2.hpp>

#include "engine/core/input/input_codes.h"
#include "engine/ui/canvas_letterbox.h"

namespace kavo::core {
class InputSystem;
}

namespace kavo::screens {

/// What the frame offers the top screen: the input system's state this frame,
/// the window-to-canvas mapping and the frame's back edge. Presses are edges
/// against the previous frame, so holding a key or button acts once.
struct ScreenInput {
    const core::InputSystem* input = nullptr;  // never null when offered by the frame
    ui::CanvasLetterbox letterbox;
    bool backPressed = false;  // Escape or the gamepad's Start went down this frame

    [[nodiscard]] bool KeyDown(core::KeyCode key) const;
    /// Down now and up in the previous frame.
    [[nodiscard]] bool KeyPressed(core::KeyCode key) const;
    [[nodiscard]] bool MouseDown(core::MouseButton button) const;
    [[nodiscard]] bool MousePressed(core::MouseButton button) const;
    [[nodiscard]] bool MouseReleased(core::MouseButton button) const;
    /// The mouse position mapped onto the 1920x1080 canvas.
    [[nodiscard]] glm::vec2 Pointer() const;
};

}  // namespace kavo::screens
