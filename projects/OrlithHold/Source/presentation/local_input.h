#pragma once

#include <memory>

#include "projects/OrlithHold/Source/rules/input_command.h"

namespace kavo::core {
class InputSystem;
struct InputMap;
}  // namespace kavo::core
namespace kavo::screens {
class ScreenManager;
}

namespace orlith {

/// The game's input map "OrlithHold" (no pass-through): the MoveForward and
/// MoveRight axes on WASD, Jump on Space, Dash on Left Shift, Pulse on the
/// left mouse button.
[[nodiscard]] std::shared_ptr<kavo::core::InputMap> MakeGameInputMap();

/// True while the developer console is the top screen: keys typed there are
/// text for it, not moves of the unit.
[[nodiscard]] bool ConsoleTakesKeyboard(const kavo::screens::ScreenManager* screens);

/// Turns the input system's state into the local unit's command, once per
/// fixed step: the stick in world space from the camera's yaw, and the
/// buttons only on the step in which they go down.
class LocalInputReader {
public:
    /// The command of this step. The pulse counts as down only while
    /// `pulseAllowed` (the mouse is captured for aiming).
    [[nodiscard]] InputCommand Read(const kavo::core::InputSystem& input, float cameraYaw, bool pulseAllowed);
    /// Treats the pulse as already down, so the click that captured the
    /// mouse fires nothing.
    void HoldPulse() { m_pulseDown = true; }

private:
    bool m_jumpDown = false;
    bool m_dashDown = false;
    bool m_pulseDown = false;
};

}  // namespace orlith
