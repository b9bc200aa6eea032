#pragma once

#include <array>
#include <string>

namespace kavo::ui {

/// Mouse buttons of the Gui's input, in this order.
enum class GuiMouseButton : std::uint8_t { Left = 0, Right = 1, Middle = 2 };

/// One frame of input for the Gui, in window pixels, built by the main loop
/// from the input system. Presses and releases are edges against the
/// previous frame. Keys are indexed by the engine's key codes (0..101 are
/// filled; the rest stay false).
struct GuiInput {
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    float mouseDeltaX = 0.0f;  // motion since the last frame
    float mouseDeltaY = 0.0f;
    float wheel = 0.0f;  // wheel motion summed over the frame
    std::array<bool, 3> mouseDown{};
    std::array<bool, 3> mousePressed{};   // down now, up last frame
    std::array<bool, 3> mouseReleased{};  // up now, down last frame
    std::array<bool, 256> keysDown{};
    std::array<bool, 256> keysPressed{};  // down now, not down in the previous frame
    std::string text;                     // UTF-8 typed during the frame
    bool shift = false;                   // either side held
    bool ctrl = false;
    bool alt = false;
};

}  // namespace kavo::ui
