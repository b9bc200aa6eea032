#include "engine/core/input/input_binding.h"

namespace kavo::core {
namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsCSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsCSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The prefix must be followed by at least one character for the prefixed form
// to apply; a bare prefix is then looked up as a key name (and fails).
bool HasPrefix(std::string_view text, std::string_view prefix) {
    return text.size() > prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::optional<InputBinding> ParseInputBinding(std::string_view text, float scale) {
    text = Trim(text);
    if (text.empty()) {
        return std::nullopt;
    }
    InputBinding binding;
    binding.scale = scale;

    // A matching prefix never falls back to the key names.
    if (HasPrefix(text, "PadAxis:")) {
        const auto axis = FindGamepadAxisByName(text.substr(8));
        if (!axis) {
            return std::nullopt;
        }
        binding.source = InputSource::Gamepad;
        binding.gamepadAxis = *axis;
        return binding;
    }
    if (HasPrefix(text, "Pad:")) {
        const auto button = FindGamepadButtonByName(text.substr(4));
        if (!button) {
            return std::nullopt;
        }
        binding.source = InputSource::Gamepad;
        binding.gamepadButton = *button;
        return binding;
    }
    if (HasPrefix(text, "Mouse:")) {
        const auto button = FindMouseButtonByName(text.substr(6));
        if (!button) {
            return std::nullopt;
        }
        binding.source = InputSource::MouseButton;
        binding.mouseButton = *button;
        return binding;
    }
    const auto key = FindKeyByName(text);
    if (!key || *key == KeyCode::Unknown) {
        return std::nullopt;
    }
    binding.source = InputSource::Key;
    binding.key = *key;
    return binding;
}

}  // namespace kavo::core
