#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/core/input/input_codes.h"
#include "engine/core/input/native_touch_queue.h"

namespace kavo::core {

class InputSystem;

/// One round on-screen button; coordinates on the 1920x1080 canvas.
struct TouchButton {
    GamepadButton gamepadButton = GamepadButton::A;
    std::string label;
    float x = 0.0f;
    float y = 0.0f;
    float radius = 0.0f;
};

/// One button as the overlay draws it.
struct TouchOverlayButton {
    float x = 0.0f;
    float y = 0.0f;
    float radius = 0.0f;
    std::string label;
    bool pressed = false;
};

/// What the controls hand to the drawing code, in canvas coordinates.
struct TouchOverlay {
    bool visible = true;
    float baseX = 0.0f;  // the stick origin while held, else the centre
    float baseY = 0.0f;
    float baseRadius = 0.0f;  // the capture radius
    float knobX = 0.0f;
    float knobY = 0.0f;
    float knobRadius = 0.0f;
    bool stickHeld = false;
    std::array<TouchOverlayButton, 5> buttons;
};

/// The on-screen controls: a floating virtual stick and five buttons that
/// write into the gamepad state, so games bind them like a real pad. A finger
/// that lands on a control keeps it until lifted. Main thread only.
struct TouchControls {
    static constexpr std::int32_t kNoFinger = -1;

    /// Offers one finger event (window pixels); true when a control took it.
    [[nodiscard]] bool OnTouch(std::int32_t fingerId, TouchPhase phase, float x, float y);
    /// Moves the knob toward a canvas point, limited to the travel radius.
    void UpdateStick(float cx, float cy);
    /// Releases the stick (axes 0, knob at the centre).
    void ReleaseStick();
    /// Releases the stick and every button.
    void ReleaseAll();
    /// Writes the stick to the left stick axes and the buttons to their pad buttons.
    void ApplyToInput(InputSystem& input) const;
    [[nodiscard]] TouchOverlay GetOverlay() const;

    float stickCenterX = 260.0f;
    float stickCenterY = 820.0f;
    float stickCaptureRadius = 170.0f;
    float knobTravelRadius = 110.0f;
    float knobRadius = 62.0f;
    std::array<TouchButton, 5> buttons = {{
        {GamepadButton::A, "A", 1690.0f, 880.0f, 72.0f},
        {GamepadButton::B, "B", 1830.0f, 760.0f, 62.0f},
        {GamepadButton::X, "X", 1550.0f, 760.0f, 62.0f},
        {GamepadButton::Y, "Y", 1690.0f, 640.0f, 62.0f},
        {GamepadButton::Start, "II", 1870.0f, 50.0f, 40.0f},
    }};
    // Window pixels to canvas: canvas = (pixel - offset) * scale.
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    std::int32_t stickFinger = kNoFinger;
    float stickOriginX = 260.0f;
    float stickOriginY = 820.0f;
    float stickAxisX = 0.0f;
    float stickAxisY = 0.0f;
    float knobX = 260.0f;
    float knobY = 820.0f;
    std::array<std::int32_t, 5> buttonFingers = {kNoFinger, kNoFinger, kNoFinger, kNoFinger, kNoFinger};
};

}  // namespace kavo::core
