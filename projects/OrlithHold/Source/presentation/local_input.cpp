/*
 * Binds the player's keys and mouse button to named axes and actions, and turns their state into
 * the unit's command. MakeGameInputMap and LocalInputReader::Read meet only in the name strings,
 * so a renamed action must change in both. Read compares with what was down at its last call, so
 * it runs once per fixed step: a second call in the same step would report no press.
 */
#include "projects/OrlithHold/Source/presentation/local_input.h"

#include <cmath>

#include "engine/core/input/input_map.h"
#include "engine/core/input/input_system.h"
#include "engine/ui/screens/screen.h"
#include "engine/ui/screens/screen_ids.h"
#include "engine/ui/screens/screen_manager.h"

namespace orlith {

namespace {

using kavo::core::ActionState;
using kavo::core::InputAction;
using kavo::core::InputAxis;
using kavo::core::InputBinding;
using kavo::core::InputSource;
using kavo::core::KeyCode;

InputBinding Key(KeyCode key, float scale = 1.0f) {
    InputBinding binding;
    binding.source = InputSource::Key;
    binding.key = key;
    binding.scale = scale;
    return binding;
}

InputAxis Axis(const char* name, KeyCode positive, KeyCode negative) {
    InputAxis axis;
    axis.name = name;
    axis.bindings = {Key(positive, 1.0f), Key(negative, -1.0f)};
    // A resting stick reads 0 and a nearly full one 1.
    axis.deadZone = 0.1f;
    axis.saturation = 0.9f;
    return axis;
}

// Pressed and Held both count as down; Read finds the step of the press itself from its stored
// state.
bool IsDown(const kavo::core::InputSystem& input, const char* action) {
    const ActionState state = input.GetActionState(action);
    return state == ActionState::Pressed || state == ActionState::Held;
}

}  // namespace

std::shared_ptr<kavo::core::InputMap> MakeGameInputMap() {
    auto map = std::make_shared<kavo::core::InputMap>("OrlithHold", false);
    map->AddAxis(Axis("MoveForward", KeyCode::W, KeyCode::S));
    map->AddAxis(Axis("MoveRight", KeyCode::D, KeyCode::A));
    map->actions.push_back(InputAction{"Jump", {Key(KeyCode::Space)}});
    map->actions.push_back(InputAction{"Dash", {Key(KeyCode::LeftShift)}});
    InputBinding leftButton;
    leftButton.source = InputSource::MouseButton;
    leftButton.mouseButton = kavo::core::MouseButton::Left;
    map->actions.push_back(InputAction{"Pulse", {leftButton}});
    return map;
}

bool ConsoleTakesKeyboard(const kavo::screens::ScreenManager* screens) {
    const kavo::screens::Screen* top = screens != nullptr ? screens->GetTopScreen() : nullptr;
    return top != nullptr && top->GetId() == kavo::screens::kDevConsoleScreenId;
}

InputCommand LocalInputReader::Read(const kavo::core::InputSystem& input, float cameraYaw, bool pulseAllowed) {
    const float forward = input.GetAxisValue("MoveForward");
    const float right = input.GetAxisValue("MoveRight");
    InputCommand command;
    // Turns the stick by the yaw about +y: at yaw 0 forward is +z and right is +x, a quarter turn
    // later forward is +x and right is -z. Length is kept, so two full axes give about 1.41.
    command.moveX = right * std::cos(cameraYaw) + forward * std::sin(cameraYaw);
    command.moveZ = forward * std::cos(cameraYaw) - right * std::sin(cameraYaw);
    command.aim = cameraYaw;

    const bool jump = IsDown(input, "Jump");
    const bool dash = IsDown(input, "Dash");
    // The permission is folded in before the state is stored, so a button held while barred would
    // count as a new press once allowed, unless HoldPulse runs in between.
    const bool pulse = pulseAllowed && IsDown(input, "Pulse");
    command.jump = jump && !m_jumpDown;
    command.dash = dash && !m_dashDown;
    command.pulse = pulse && !m_pulseDown;
    m_jumpDown = jump;
    m_dashDown = dash;
    m_pulseDown = pulse;
    return command;
}

}  // namespace orlith
