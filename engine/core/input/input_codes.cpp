/*
 * Translates between input codes, their names and keyboard scancodes. Each kind of code has a name
 * table indexed by the enum value, so a code becomes a name by indexing and a name becomes a code
 * by a linear search that returns the matching index. Scancodes take a separate path of range
 * arithmetic and a switch. Nothing here holds mutable state.
 */
#include "engine/core/input/input_codes.h"

#include <array>

namespace kavo::core {
namespace {

// The order must follow KeyCode exactly, because the position is the code: index 23 is "W", as
// KeyCode::W is 23. An extra entry fails to compile, but a missing one would leave an empty name
// at the end and shift those after the gap. Changing a spelling changes which binding texts are
// understood.
constexpr std::array<std::string_view, kKeyCount> kKeyNames = {
    "Unknown",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "Num0",
    "Num1",
    "Num2",
    "Num3",
    "Num4",
    "Num5",
    "Num6",
    "Num7",
    "Num8",
    "Num9",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "Space",
    "Enter",
    "Escape",
    "Tab",
    "Backspace",
    "Delete",
    "Insert",
    "Home",
    "End",
    "PageUp",
    "PageDown",
    "Up",
    "Down",
    "Left",
    "Right",
    "LeftShift",
    "RightShift",
    "LeftCtrl",
    "RightCtrl",
    "LeftAlt",
    "RightAlt",
    "Comma",
    "Period",
    "Slash",
    "Semicolon",
    "Quote",
    "LeftBracket",
    "RightBracket",
    "Backslash",
    "Minus",
    "Equals",
    "Grave",
    "NumPad0",
    "NumPad1",
    "NumPad2",
    "NumPad3",
    "NumPad4",
    "NumPad5",
    "NumPad6",
    "NumPad7",
    "NumPad8",
    "NumPad9",
    "NumPadEnter",
    "NumPadPlus",
    "NumPadMinus",
    "NumPadMultiply",
    "NumPadDivide",
    "NumPadDecimal",
    "CapsLock",
    "NumLock",
    "ScrollLock",
    "PrintScreen",
    "Pause",
};

constexpr std::array<std::string_view, kMouseButtonCount> kMouseNames = {"Left", "Right", "Middle", "Button4",
                                                                         "Button5"};

// Indexed by GamepadButton, so both lists have to change together.
constexpr std::array<std::string_view, kGamepadButtonCount> kPadButtonNames = {
    "A",     "B",         "X",          "Y",      "LeftBumper", "RightBumper", "Back",     "Start",
    "Guide", "LeftStick", "RightStick", "DPadUp", "DPadDown",   "DPadLeft",    "DPadRight"};

constexpr std::array<std::string_view, kGamepadAxisCount> kPadAxisNames = {"LeftX",  "LeftY",       "RightX",
                                                                           "RightY", "LeftTrigger", "RightTrigger"};

// The bounds check covers enum values made by a cast, such as KeyCode 500, which give an empty
// view. Other results point at string literals and stay valid for the life of the program.
template <typename T, std::size_t N>
std::string_view NameOf(const std::array<std::string_view, N>& names, T value) {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : std::string_view{};
}

// T cannot be deduced from the arguments, so callers name it. Names within a table differ by more
// than case, so at most one entry matches; an empty name matches none.
template <typename T, std::size_t N>
std::optional<T> FindByName(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (EqualsIgnoreCase(names[i], name)) {
            return static_cast<T>(i);
        }
    }
    return std::nullopt;
}

// Works on ASCII only and ignores the locale; other bytes pass through unchanged, so accented
// letters match only when their bytes are identical.
constexpr char ToLowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Besides being a quick way out, equal sizes are what make b[i] valid in the loop below.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view KeyName(KeyCode key) {
    return NameOf(kKeyNames, key);
}
std::string_view MouseButtonName(MouseButton button) {
    return NameOf(kMouseNames, button);
}
std::string_view GamepadButtonName(GamepadButton button) {
    return NameOf(kPadButtonNames, button);
}
std::string_view GamepadAxisName(GamepadAxis axis) {
    return NameOf(kPadAxisNames, axis);
}

std::optional<KeyCode> FindKeyByName(std::string_view name) {
    return FindByName<KeyCode>(kKeyNames, name);
}
// The same word can mean different things per table: "Left" is mouse button 0 here but the arrow
// key, code 62, in FindKeyByName.
std::optional<MouseButton> FindMouseButtonByName(std::string_view name) {
    return FindByName<MouseButton>(kMouseNames, name);
}
std::optional<GamepadButton> FindGamepadButtonByName(std::string_view name) {
    return FindByName<GamepadButton>(kPadButtonNames, name);
}
std::optional<GamepadAxis> FindGamepadAxisByName(std::string_view name) {
    return FindByName<GamepadAxis>(kPadAxisNames, name);
}

// Where scancodes and KeyCode run in the same order, an offset is enough; the rest are listed one
// by one. Negative values and gaps such as 227 end up as Unknown.
KeyCode KeyFromScancode(int scancode) {
    // Letters and digits are contiguous runs in the scancode table.
    if (scancode >= 4 && scancode <= 29) {
        // For example, scancode 26 is 22 past the first letter, and KeyCode::A + 22 is 23,
        // KeyCode::W.
        return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (scancode - 4));
    }
    // Covers 1 to 9 only. Zero follows nine in the scancodes but precedes one in KeyCode, so 39 is
    // handled in the switch.
    if (scancode >= 30 && scancode <= 38) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Num1) + (scancode - 30));
    }
    if (scancode >= 58 && scancode <= 69) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (scancode - 58));
    }
    switch (scancode) {
        case 39:
            return KeyCode::Num0;
        case 40:
            return KeyCode::Enter;
        case 41:
            return KeyCode::Escape;
        case 42:
            return KeyCode::Backspace;
        case 43:
            return KeyCode::Tab;
        case 44:
            return KeyCode::Space;
        case 53:
            return KeyCode::Grave;
        case 73:
            return KeyCode::Insert;
        case 74:
            return KeyCode::Home;
        case 75:
            return KeyCode::PageUp;
        case 76:
            return KeyCode::Delete;
        case 77:
            return KeyCode::End;
        case 78:
            return KeyCode::PageDown;
        // The arrows run Right, Left, Down, Up here but Up, Down, Left, Right in KeyCode, so an
        // offset would mix them up.
        case 79:
            return KeyCode::Right;
        case 80:
            return KeyCode::Left;
        case 81:
            return KeyCode::Down;
        case 82:
            return KeyCode::Up;
        case 224:
            return KeyCode::LeftCtrl;
        case 225:
            return KeyCode::LeftShift;
        case 226:
            return KeyCode::LeftAlt;
        case 228:
            return KeyCode::RightCtrl;
        case 229:
            return KeyCode::RightShift;
        case 230:
            return KeyCode::RightAlt;
        default:
            return KeyCode::Unknown;
    }
}

}  // namespace kavo::core
