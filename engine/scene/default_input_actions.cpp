/*
 * Returns a fixed table of bindings in which several rows may share one name, so that keyboard,
 * mouse and pad inputs can drive the same action. The flag is true for the move and look rows and
 * false for the button rows; the last number gives the direction, as with D at 1 and A at -1.
 */
#include "engine/scene/default_input_actions.h"

namespace kavo::scene {

std::vector<ProjectInputBinding> MakeDefaultInputActions() {
    // The pad's left stick reports up as negative Y, hence -1 for MoveForward.
    return {
        {"MoveForward", true, "W", 1.0f},
        {"MoveForward", true, "S", -1.0f},
        {"MoveForward", true, "Up", 1.0f},
        {"MoveForward", true, "Down", -1.0f},
        {"MoveForward", true, "PadAxis:LeftY", -1.0f},
        {"MoveRight", true, "D", 1.0f},
        {"MoveRight", true, "A", -1.0f},
        {"MoveRight", true, "Right", 1.0f},
        {"MoveRight", true, "Left", -1.0f},
        {"MoveRight", true, "PadAxis:LeftX", 1.0f},
        {"LookX", true, "PadAxis:RightX", 1.0f},
        {"LookY", true, "PadAxis:RightY", 1.0f},
        {"Jump", false, "Space", 1.0f},
        {"Jump", false, "Pad:A", 1.0f},
        {"Fire", false, "Mouse:Left", 1.0f},
        {"Fire", false, "Pad:RightBumper", 1.0f},
        {"Interact", false, "E", 1.0f},
        {"Interact", false, "Pad:X", 1.0f},
        {"Sprint", false, "LeftShift", 1.0f},
        {"Pause", false, "Escape", 1.0f},
        {"Pause", false, "Pad:Start", 1.0f},
    };
}

}  // namespace kavo::scene
