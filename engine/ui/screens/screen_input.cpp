/*
 * Answers key, mouse button and pointer queries, finding presses and releases by comparing this
 * frame's state with the previous one; without an input system every such test is false.
 */
#include "engine/ui/screens/screen_input.h"

#include "engine/core/input/input_system.h"

namespace kavo::screens {

bool ScreenInput::KeyDown(core::KeyCode key) const { return input != nullptr && input->IsKeyDown(key); }

bool ScreenInput::KeyPressed(core::KeyCode key) const {
    return input != nullptr && input->IsKeyDown(key) && !input->WasKeyDown(key);
}

bool ScreenInput::MouseDown(core::MouseButton button) const {
    return input != nullptr && input->IsMouseButtonDown(button);
}

bool ScreenInput::MousePressed(core::MouseButton button) const {
    return input != nullptr && input->IsMouseButtonDown(button) && !input->WasMouseButtonDown(button);
}

bool ScreenInput::MouseReleased(core::MouseButton button) const {
    return input != nullptr && !input->IsMouseButtonDown(button) && input->WasMouseButtonDown(button);
}

// Without an input system the result is (-1, -1), which lies outside the canvas, whose area starts
// at (0, 0).
glm::vec2 ScreenInput::Pointer() const {
    return input != nullptr ? letterbox.ToCanvas(input->MouseX(), input->MouseY()) : glm::vec2(-1.0f, -1.0f);
}

}  // namespace kavo::screens
