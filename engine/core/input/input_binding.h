#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/input/input_codes.h"

namespace kavo::core {

/// Which device a binding reads.
enum class InputSource : std::uint8_t { Key = 0, MouseButton = 1, Gamepad = 2 };

/// One source of an action or an axis. A gamepad binding carries both a button
/// and an axis: actions read the button, axes read the axis.
struct InputBinding {
    InputSource source = InputSource::Key;
    KeyCode key = KeyCode::Unknown;
    MouseButton mouseButton = MouseButton::Left;
    GamepadButton gamepadButton = GamepadButton::A;
    GamepadAxis gamepadAxis = GamepadAxis::LeftX;
    bool needsShift = false;  // either Shift key satisfies it
    bool needsCtrl = false;
    bool needsAlt = false;
    float scale = 1.0f;  // contribution to an axis
};

/// Parses a binding text from a project file: a key name ("W"), "Mouse:" and a
/// mouse button, "Pad:" and a gamepad button, or "PadAxis:" and a gamepad axis.
/// Prefixes and names are matched without regard to case; surrounding white
/// space is ignored. Nothing for any other text (never throws).
[[nodiscard]] std::optional<InputBinding> ParseInputBinding(std::string_view text, float scale = 1.0f);

}  // namespace kavo::core
