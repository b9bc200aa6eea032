/*
 * Maps fingers on the screen to a virtual stick and buttons, then presents them as gamepad state.
 * OnTouch converts window pixels to canvas units and records which finger owns which control;
 * ApplyToInput copies the result into the input system, and GetOverlay describes it for drawing.
 * ApplyToInput belongs after BeginFrame and before UpdateActions and UpdateAxes, so that a new
 * press is seen as Pressed.
 */
#include "engine/core/input/touch_controls.h"

#include <algorithm>
#include <cmath>

#include "engine/core/input/input_system.h"

namespace kavo::core {
namespace {

bool Inside(float px, float py, float cx, float cy, float radius) {
    const float dx = px - cx;
    const float dy = py - cy;
    return std::sqrt(dx * dx + dy * dy) <= radius;
}

}  // namespace

bool TouchControls::OnTouch(std::int32_t fingerId, TouchPhase phase, float x, float y) {
    const float cx = (x - offsetX) * scaleX;
    const float cy = (y - offsetY) * scaleY;
    const bool lifted = phase == TouchPhase::Up || phase == TouchPhase::Cancelled;

    // Owned fingers are handled before any hit test, so the stick keeps following a finger that
    // has left the capture circle.
    if (stickFinger != kNoFinger && fingerId == stickFinger) {
        if (phase == TouchPhase::Down || phase == TouchPhase::Move) {
            UpdateStick(cx, cy);
        } else if (lifted) {
            ReleaseStick();
        }
        return true;
    }
    for (std::int32_t& finger : buttonFingers) {
        // The kNoFinger test keeps an event with id -1 from matching a free button.
        if (finger != kNoFinger && finger == fingerId) {
            if (lifted) {
                finger = kNoFinger;
            }
            return true;
        }
    }
    // Only a landing finger can take a control; one that slides onto a button does not press it.
    if (phase != TouchPhase::Down) {
        return false;
    }
    if (stickFinger == kNoFinger && Inside(cx, cy, stickCenterX, stickCenterY, stickCaptureRadius)) {
        // The stick floats: its origin is wherever the finger landed.
        stickFinger = fingerId;
        stickOriginX = cx;
        stickOriginY = cy;
        UpdateStick(cx, cy);
        return true;
    }
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (Inside(cx, cy, buttons[i].x, buttons[i].y, buttons[i].radius)) {
            if (buttonFingers[i] == kNoFinger) {
                buttonFingers[i] = fingerId;
                return true;
            }
            return false;  // held by another finger: the event goes on to the input system
        }
    }
    return false;
}

void TouchControls::UpdateStick(float cx, float cy) {
    float dx = cx - stickOriginX;
    float dy = cy - stickOriginY;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Beyond the travel radius the offset is shortened but keeps its direction. With radius 110
    // and a finger 220 to the right, shrink is 0.5, dx becomes 110 and the axis reads 1.
    if (length > knobTravelRadius && length > 0.0f) {
        const float shrink = knobTravelRadius / length;
        dx *= shrink;
        dy *= shrink;
    }
    // A zero radius would divide by zero, so the axes rest at 0 instead.
    if (knobTravelRadius > 0.0f) {
        stickAxisX = dx / knobTravelRadius;
        stickAxisY = dy / knobTravelRadius;
    } else {
        stickAxisX = 0.0f;
        stickAxisY = 0.0f;
    }
    knobX = stickOriginX + dx;
    knobY = stickOriginY + dy;
}

void TouchControls::ReleaseStick() {
    stickFinger = kNoFinger;
    stickAxisX = 0.0f;
    stickAxisY = 0.0f;
    knobX = stickCenterX;
    knobY = stickCenterY;
}

void TouchControls::ReleaseAll() {
    ReleaseStick();
    buttonFingers.fill(kNoFinger);
}

void TouchControls::ApplyToInput(InputSystem& input) const {
    input.SetGamepadAxis(GamepadAxis::LeftX, std::clamp(stickAxisX, -1.0f, 1.0f));
    input.SetGamepadAxis(GamepadAxis::LeftY, std::clamp(stickAxisY, -1.0f, 1.0f));
    // Buttons are written whether held or not, because the false written after a lift is what
    // releases the pad button.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (static_cast<std::size_t>(buttons[i].gamepadButton) < kGamepadButtonCount) {
            input.SetGamepadButtonDown(buttons[i].gamepadButton, buttonFingers[i] != kNoFinger);
        }
    }
}

TouchOverlay TouchControls::GetOverlay() const {
    TouchOverlay overlay;
    // While the stick is free its origin still holds the last landing point, so the overlay falls
    // back to the centre.
    const bool held = stickFinger != kNoFinger;
    overlay.visible = true;
    overlay.baseX = held ? stickOriginX : stickCenterX;
    overlay.baseY = held ? stickOriginY : stickCenterY;
    overlay.baseRadius = stickCaptureRadius;
    overlay.knobX = held ? knobX : stickCenterX;
    overlay.knobY = held ? knobY : stickCenterY;
    overlay.knobRadius = knobRadius;
    overlay.stickHeld = held;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        overlay.buttons[i] = {buttons[i].x, buttons[i].y, buttons[i].radius, buttons[i].label,
                              buttonFingers[i] != kNoFinger};
    }
    return overlay;
}

}  // namespace kavo::core
