/*
 * Turns raw device and touch events into named actions and axes. Setters record key, mouse, pad
 * and finger state; UpdateActions and UpdateAxes then walk the map stack from the top and rebuild
 * two name tables, which GetActionState and GetAxisValue read. BeginFrame must come before the
 * frame's events, because it copies current button states to the previous ones and clears the
 * per-frame sums. The updates must come after the events, or they evaluate the state of the frame
 * before. Touch emulation writes into the same mouse state as a real mouse, so bindings see no
 * difference.
 */
#include "engine/core/input/input_system.h"

#include <algorithm>
#include <cmath>

namespace kavo::core {
namespace {

template <typename Array, typename Code>
bool ReadFlag(const Array& flags, Code code) {
    // A negative code would turn into a huge unsigned index, so the one upper-bound test below
    // covers both ends of the range.
    const auto index = static_cast<std::size_t>(code);
    return index < flags.size() && flags[index];
}

// One button's change from the event pump. A press always shows at once. A
// release that follows a press of the same frame is queued to the start of
// the next frame, so the frame that had the press sees the button down (and
// the next one sees it go up): a tap shorter than a frame still counts once
// as a press. Buttons held across frames change exactly as the events say.
template <typename Array, typename Code>
void ApplyButtonEvent(Array& now, Array& pressedThisFrame, Array& releaseQueued, Code code, bool down) {
    const auto index = static_cast<std::size_t>(code);
    if (index >= now.size()) {
        return;
    }
    if (down) {
        // Must be computed before now changes. A repeated down event for a button already held
        // leaves the mark unset, so its later release takes effect at once instead of being
        // queued.
        pressedThisFrame[index] = pressedThisFrame[index] || !now[index];
        // Down, up, down within one frame ends with the button down, so the release queued in
        // between is dropped.
        releaseQueued[index] = false;
        now[index] = true;
    } else if (pressedThisFrame[index]) {
        // The current state stays true here; ApplyQueuedReleases clears it at the next BeginFrame.
        releaseQueued[index] = true;
    } else {
        now[index] = false;
    }
}

// Start of frame, after the previous states were taken: queued releases
// happen now, and this frame's presses begin afresh.
template <typename Array>
void ApplyQueuedReleases(Array& now, Array& pressedThisFrame, Array& releaseQueued) {
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (releaseQueued[i]) {
            now[i] = false;
        }
    }
    // A press mark left over from the last frame would make a release in this frame wait one frame
    // too long.
    pressedThisFrame.fill(false);
    releaseQueued.fill(false);
}

}  // namespace

InputSystem& InputSystem::Get() {
    static InputSystem instance;
    return instance;
}

void InputSystem::PushMap(std::shared_ptr<InputMap> map) {
    if (map) {
        m_maps.push_back(std::move(map));
    }
}

void InputSystem::RemoveMap(std::string_view name) {
    std::erase_if(m_maps, [name](const std::shared_ptr<InputMap>& map) { return map->name == name; });
}

void InputSystem::BeginFrame() {
    // The copies must precede the queued releases. For a key tapped within frame 1, frame 1 reads
    // now true, before false: Pressed. Here before becomes true, then the release makes now false,
    // so frame 2 reads Released. In the other order both would be false and the release would go
    // unseen.
    m_prevKeys = m_keys;
    m_prevMouseButtons = m_mouseButtons;
    m_prevGamepadButtons = m_gamepadButtons;
    ApplyQueuedReleases(m_keys, m_keysPressedThisFrame, m_keyReleasesQueued);
    ApplyQueuedReleases(m_mouseButtons, m_mousePressedThisFrame, m_mouseReleasesQueued);
    ApplyQueuedReleases(m_gamepadButtons, m_gamepadPressedThisFrame, m_gamepadReleasesQueued);
    // Motion, wheel and text are amounts per frame and restart at zero. Mouse position and gamepad
    // axes are levels and keep their last value.
    m_mouseDeltaX = 0.0f;
    m_mouseDeltaY = 0.0f;
    m_wheelDelta = 0.0f;
    m_typedText.clear();
    m_backspaceCount = 0;
    // The button was pressed by a tap last frame: it was down "before" for
    // this frame and goes up now, so the click lasts exactly one frame.
    if (m_clickPending) {
        // The emulated click sends only a press, so no release was queued for it and the button
        // has to be cleared here.
        m_mouseButtons[static_cast<std::size_t>(MouseButton::Left)] = false;
        m_clickPending = false;
    }
}

// Either the left or the right key satisfies a required modifier. Modifiers that are not required
// are not tested, so a plain S binding is also down while Ctrl+S is pressed.
bool InputSystem::ModifiersHold(const InputBinding& binding) const {
    if (binding.needsShift && !IsKeyDown(KeyCode::LeftShift) && !IsKeyDown(KeyCode::RightShift)) {
        return false;
    }
    if (binding.needsCtrl && !IsKeyDown(KeyCode::LeftCtrl) && !IsKeyDown(KeyCode::RightCtrl)) {
        return false;
    }
    if (binding.needsAlt && !IsKeyDown(KeyCode::LeftAlt) && !IsKeyDown(KeyCode::RightAlt)) {
        return false;
    }
    return true;
}

bool InputSystem::BindingDownNow(const InputBinding& binding) const {
    switch (binding.source) {
        case InputSource::Key:
            return IsKeyDown(binding.key) && ModifiersHold(binding);
        case InputSource::MouseButton:
            return IsMouseButtonDown(binding.mouseButton);
        case InputSource::Gamepad:
            return IsGamepadButtonDown(binding.gamepadButton);
    }
    return false;
}

// Modifiers are not tested for the previous frame: pressing Shift while W is
// already down therefore yields Held, and releasing it yields Released.
bool InputSystem::BindingDownBefore(const InputBinding& binding) const {
    switch (binding.source) {
        case InputSource::Key:
            return WasKeyDown(binding.key);
        case InputSource::MouseButton:
            return WasMouseButtonDown(binding.mouseButton);
        case InputSource::Gamepad:
            return WasGamepadButtonDown(binding.gamepadButton);
    }
    return false;
}

// Rebuilds the table from nothing on each call, so a name that no evaluated map defines any longer
// falls back to Up. If a newly pushed map without pass-through hides a held action, that action
// goes straight to Up with no Released in between.
void InputSystem::UpdateActions() {
    m_actionStates.clear();
    for (auto it = m_maps.rbegin(); it != m_maps.rend(); ++it) {
        const InputMap& map = **it;
        for (const InputAction& action : map.actions) {
            // This also catches a name repeated inside one map: the first entry wins and the later
            // one's bindings are ignored.
            if (m_actionStates.find(std::string_view(action.name)) != m_actionStates.end()) {
                continue;  // a higher map already decided this action
            }
            bool downNow = false;
            bool downBefore = false;
            for (const InputBinding& binding : action.bindings) {
                // The two states are combined over all bindings separately. If one binding was
                // down last frame and a different one is down now, the action reads Held, not
                // Pressed, so changing over between devices does not fire it again.
                downNow = downNow || BindingDownNow(binding);
                downBefore = downBefore || BindingDownBefore(binding);
            }
            ActionState state = ActionState::Up;
            if (downNow && downBefore) {
                state = ActionState::Held;
            } else if (downNow) {
                state = ActionState::Pressed;
            } else if (downBefore) {
                state = ActionState::Released;
            }
            m_actionStates.emplace(action.name, state);
        }
        // A map without pass-through ends the walk even if it defines no actions itself.
        if (!map.passThrough) {
            break;
        }
    }
}

// Key bindings act as digital steps: with scales 1 and -1 on two keys, holding both sums to 0.
// Modifier requirements play no part here, and a mouse button adds nothing to an axis.
float InputSystem::AxisContribution(const InputBinding& binding) const {
    switch (binding.source) {
        case InputSource::Key:
            return IsKeyDown(binding.key) ? binding.scale : 0.0f;
        case InputSource::Gamepad:
            return GetGamepadAxis(binding.gamepadAxis) * binding.scale;
        case InputSource::MouseButton:
            return 0.0f;
    }
    return 0.0f;
}

void InputSystem::UpdateAxes() {
    m_axisValues.clear();
    for (auto it = m_maps.rbegin(); it != m_maps.rend(); ++it) {
        const InputMap& map = **it;
        for (const InputAxis& axis : map.axes) {
            // As with actions, the first definition met from the top decides. Contributions from
            // lower maps are not added to it.
            if (m_axisValues.find(std::string_view(axis.name)) != m_axisValues.end()) {
                continue;
            }
            float sum = 0.0f;
            for (const InputBinding& binding : axis.bindings) {
                sum += AxisContribution(binding);
            }
            // The test has to come before the clamp, which would pass NaN through. Infinities of
            // opposite sign also sum to NaN and end here.
            if (std::isnan(sum)) {
                sum = 0.0f;  // a NaN scale from a project file must not poison the axis
            }
            // Two bindings that each give 1 sum to 2 and are cut to 1 before shaping, so the dead
            // zone and saturation work on a magnitude in 0..1.
            sum = std::clamp(sum, -1.0f, 1.0f);
            const float magnitude = std::fabs(sum);
            const float sign = sum >= 0.0f ? 1.0f : -1.0f;
            float value;
            if (magnitude < axis.deadZone) {
                value = 0.0f;
            } else if (magnitude > axis.saturation || axis.saturation <= axis.deadZone) {
                // The second test covers a dead zone equal to the saturation,
                // where the ramp has no width: past the dead zone is full scale.
                value = sign;
            } else {
                // Rescales the span between dead zone and saturation to 0..1, so output starts
                // from 0 at the dead zone's edge without a jump. With dead zone 0.2 and saturation
                // 0.9, a sum of -0.55 gives -(0.55 - 0.2) / 0.7 = -0.5.
                value = sign * (magnitude - axis.deadZone) / (axis.saturation - axis.deadZone);
            }
            m_axisValues.emplace(axis.name, value);
        }
        if (!map.passThrough) {
            break;
        }
    }
}

ActionState InputSystem::GetActionState(std::string_view name) const {
    // Looks up by string_view without building a std::string, which works because NameHash and
    // std::equal_to<> are both transparent.
    const auto it = m_actionStates.find(name);
    return it == m_actionStates.end() ? ActionState::Up : it->second;
}

float InputSystem::GetAxisValue(std::string_view name) const {
    const auto it = m_axisValues.find(name);
    return it == m_axisValues.end() ? 0.0f : it->second;
}

void InputSystem::SetKeyDown(KeyCode key, bool down) {
    ApplyButtonEvent(m_keys, m_keysPressedThisFrame, m_keyReleasesQueued, key, down);
}
bool InputSystem::IsKeyDown(KeyCode key) const {
    return ReadFlag(m_keys, key);
}
bool InputSystem::WasKeyDown(KeyCode key) const {
    return ReadFlag(m_prevKeys, key);
}

void InputSystem::SetMouseButtonDown(MouseButton button, bool down) {
    ApplyButtonEvent(m_mouseButtons, m_mousePressedThisFrame, m_mouseReleasesQueued, button, down);
}
bool InputSystem::IsMouseButtonDown(MouseButton button) const {
    return ReadFlag(m_mouseButtons, button);
}
bool InputSystem::WasMouseButtonDown(MouseButton button) const {
    return ReadFlag(m_prevMouseButtons, button);
}

void InputSystem::SetGamepadButtonDown(GamepadButton button, bool down) {
    ApplyButtonEvent(m_gamepadButtons, m_gamepadPressedThisFrame, m_gamepadReleasesQueued, button, down);
}
bool InputSystem::IsGamepadButtonDown(GamepadButton button) const {
    return ReadFlag(m_gamepadButtons, button);
}
bool InputSystem::WasGamepadButtonDown(GamepadButton button) const {
    return ReadFlag(m_prevGamepadButtons, button);
}

// The value stays until the next write, so a stick held still needs no repeated events.
void InputSystem::SetGamepadAxis(GamepadAxis axis, float value) {
    const auto index = static_cast<std::size_t>(axis);
    if (index < m_gamepadAxes.size()) {
        m_gamepadAxes[index] = value;
    }
}

float InputSystem::GetGamepadAxis(GamepadAxis axis) const {
    const auto index = static_cast<std::size_t>(axis);
    return index < m_gamepadAxes.size() ? m_gamepadAxes[index] : 0.0f;
}

void InputSystem::SetMousePosition(float x, float y) {
    m_mouseX = x;
    m_mouseY = y;
}

void InputSystem::AddMouseDelta(float dx, float dy) {
    m_mouseDeltaX += dx;
    m_mouseDeltaY += dy;
}

void InputSystem::AddWheelDelta(float delta) {
    m_wheelDelta += delta;
}

void InputSystem::OnTouch(std::int32_t fingerId, TouchPhase phase, float x, float y, double time) {
    // The recogniser gets each event first, including those the tracking below ignores.
    m_gestures.OnTouch({fingerId, x, y, phase, time});

    auto point = std::find_if(m_touchPoints.begin(), m_touchPoints.end(),
                              [fingerId](const TouchPoint& p) { return p.fingerId == fingerId; });
    const bool known = point != m_touchPoints.end();

    switch (phase) {
        case TouchPhase::Down: {
            if (!known) {
                // The finger is primary only if no other is down; empty() is evaluated before the
                // element is added.
                m_touchPoints.push_back({fingerId, x, y, x, y, time, m_touchPoints.empty()});
                // push_back may reallocate, so the iterator found above can no longer be used.
                point = std::prev(m_touchPoints.end());
            } else {
                *point = {fingerId, x, y, x, y, time, point->primary};
            }
            // Only the position is set on landing. Adding a delta would turn the distance from the
            // last touch into a sudden mouse movement.
            if (point->primary && m_touchMouseEmulation) {
                SetMousePosition(x, y);
            }
            break;
        }
        case TouchPhase::Move: {
            // Without a recorded Down there is no earlier position to measure the motion from.
            if (!known) {
                break;
            }
            // Taken before the stored position is overwritten, otherwise both differences would be
            // 0.
            const float dx = x - point->x;
            const float dy = y - point->y;
            point->x = x;
            point->y = y;
            if (point->primary && m_touchMouseEmulation) {
                SetMousePosition(x, y);
                AddMouseDelta(dx, dy);
            }
            break;
        }
        case TouchPhase::Up:
        case TouchPhase::Cancelled: {
            if (!known) {
                break;
            }
            // Copied because erase destroys the element, while its start point, start time and
            // primary flag are still needed below.
            const TouchPoint lifted = *point;
            m_touchPoints.erase(point);
            // The longest-tracked remaining finger takes over the mouse. Its next Move is measured
            // from its own last position, so the handover adds no jump to the delta.
            if (lifted.primary && !m_touchPoints.empty()) {
                m_touchPoints.front().primary = true;
            }
            const GestureSettings& settings = m_gestures.Settings();
            const float dx = x - lifted.startX;
            const float dy = y - lifted.startY;
            // Only the straight line from start to lift counts, not the path between. With
            // tapMaxDistance 10, lifting 6 right and 8 down of the start measures exactly 10 and
            // still passes.
            const bool isTap = std::sqrt(dx * dx + dy * dy) <= settings.tapMaxDistance &&
                               time - lifted.startTime <= settings.tapMaxDuration;
            // A cancelled touch does not click, however short it was.
            if (lifted.primary && phase == TouchPhase::Up && m_touchMouseEmulation && isTap) {
                SetMouseButtonDown(MouseButton::Left, true);
                SetMousePosition(x, y);
                // Makes the next BeginFrame release the button. The tap must therefore arrive
                // between BeginFrame and UpdateActions, or the press is cleared before any action
                // sees it.
                m_clickPending = true;
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace kavo::core
