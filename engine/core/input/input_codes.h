#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavo::core {

/// The engine's key codes. Values are stable: they index the key-state arrays
/// and their names are the binding vocabulary of project files.
// clang-format off
enum class KeyCode : std::uint16_t {
    Unknown = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,              // 1..26
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,                                  // 27..36
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,                                           // 37..48
    Space, Enter, Escape, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown,           // 49..59
    Up, Down, Left, Right,                                                                       // 60..63
    LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt,                               // 64..69
    Comma, Period, Slash, Semicolon, Quote, LeftBracket, RightBracket, Backslash, Minus, Equals, // 70..79
    Grave,                                                                                       // 80
    NumPad0, NumPad1, NumPad2, NumPad3, NumPad4, NumPad5, NumPad6, NumPad7, NumPad8, NumPad9,    // 81..90
    NumPadEnter, NumPadPlus, NumPadMinus, NumPadMultiply, NumPadDivide, NumPadDecimal,           // 91..96
    CapsLock, NumLock, ScrollLock, PrintScreen, Pause,                                           // 97..101
};
// clang-format on
inline constexpr std::size_t kKeyCount = 102;
static_assert(static_cast<std::size_t>(KeyCode::Pause) + 1 == kKeyCount);
static_assert(static_cast<int>(KeyCode::Grave) == 80 && static_cast<int>(KeyCode::W) == 23);

/// Mouse buttons in the engine's order.
enum class MouseButton : std::uint8_t { Left = 0, Right = 1, Middle = 2, Button4 = 3, Button5 = 4 };
inline constexpr std::size_t kMouseButtonCount = 5;

/// Gamepad buttons in the engine's order; feeders store a physical button under
/// the index of its name here.
enum class GamepadButton : std::uint8_t {
    A = 0,
    B,
    X,
    Y,
    LeftBumper,
    RightBumper,
    Back,
    Start,
    Guide,
    LeftStick,
    RightStick,
    DPadUp,
    DPadDown,
    DPadLeft,
    DPadRight,
};
inline constexpr std::size_t kGamepadButtonCount = 15;

/// Gamepad axes: sticks in -1..1, triggers in 0..1.
enum class GamepadAxis : std::uint8_t { LeftX = 0, LeftY, RightX, RightY, LeftTrigger, RightTrigger };
inline constexpr std::size_t kGamepadAxisCount = 6;

/// Name of a code ("W", "Mouse" names "Left", pad names "A", axis names "LeftX");
/// empty for a value outside the table.
[[nodiscard]] std::string_view KeyName(KeyCode key);
[[nodiscard]] std::string_view MouseButtonName(MouseButton button);
[[nodiscard]] std::string_view GamepadButtonName(GamepadButton button);
[[nodiscard]] std::string_view GamepadAxisName(GamepadAxis axis);

/// Looks a name up without regard to ASCII case; nothing when no name matches.
/// "Unknown" is found as KeyCode::Unknown; callers decide whether it binds.
[[nodiscard]] std::optional<KeyCode> FindKeyByName(std::string_view name);
[[nodiscard]] std::optional<MouseButton> FindMouseButtonByName(std::string_view name);
[[nodiscard]] std::optional<GamepadButton> FindGamepadButtonByName(std::string_view name);
[[nodiscard]] std::optional<GamepadAxis> FindGamepadAxisByName(std::string_view name);

/// The key code of a USB-HID style scancode (the numbering SDL uses); Unknown
/// for every scancode the engine does not map.
[[nodiscard]] KeyCode KeyFromScancode(int scancode);

/// True when two texts are equal ignoring ASCII case.
[[nodiscard]] bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace kavo::core
