#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/input/gesture_recognizer.h"
#include "engine/core/input/input_codes.h"
#include "engine/core/input/input_map.h"
#include "engine/core/input/native_touch_queue.h"
#include "engine/core/input/touch_point.h"

namespace kavo::core {

/// Digital state of an action in the current frame.
enum class ActionState : std::uint8_t {
    Up = 0,
    Pressed = 1,   // down now, up in the previous frame
    Held = 2,      // down now and before
    Released = 3,  // up now, down before
};

/// The engine's input state and its mapping layer. The input feeder writes raw
/// device state; each frame the main loop calls BeginFrame, feeds events and
/// touches, then UpdateActions and UpdateAxes; gameplay reads actions and axes
/// by exact name. Main thread only.
class InputSystem {
public:
    /// The process-wide instance, created on first use.
    static InputSystem& Get();

    InputSystem() = default;

    // --- the stack of maps ---------------------------------------------------
    /// Appends a map; it becomes the top. A null map is ignored.
    void PushMap(std::shared_ptr<InputMap> map);
    /// Removes every map with exactly this name; the others keep their order.
    void RemoveMap(std::string_view name);
    [[nodiscard]] const std::vector<std::shared_ptr<InputMap>>& Maps() const { return m_maps; }

    // --- the frame -----------------------------------------------------------
    /// Start of frame: current states become previous, releases queued by
    /// taps shorter than the last frame happen, per-frame sums and text are
    /// cleared, and a left click emulated by a tap is released.
    void BeginFrame();
    /// Evaluates every action, top map first.
    void UpdateActions();
    /// Evaluates every axis, top map first.
    void UpdateAxes();
    /// Up for a name that no evaluated map defines.
    [[nodiscard]] ActionState GetActionState(std::string_view name) const;
    /// 0 for a name that no evaluated map defines.
    [[nodiscard]] float GetAxisValue(std::string_view name) const;

    /// The key code of an SDL scancode; Unknown when not mapped.
    [[nodiscard]] static KeyCode KeyFromScancode(int scancode) { return core::KeyFromScancode(scancode); }

    // --- raw device state (written by the input feeder) ----------------------
    // Out-of-range codes are ignored by setters and read as up / 0 by getters.
    /// A key, mouse button or gamepad button going down shows at once; one
    /// going up in the same frame it went down stays down until the next
    /// BeginFrame, so a tap shorter than a frame is seen as one press (then
    /// a release).
    void SetKeyDown(KeyCode key, bool down);
    [[nodiscard]] bool IsKeyDown(KeyCode key) const;
    [[nodiscard]] bool WasKeyDown(KeyCode key) const;

    void SetMouseButtonDown(MouseButton button, bool down);
    [[nodiscard]] bool IsMouseButtonDown(MouseButton button) const;
    [[nodiscard]] bool WasMouseButtonDown(MouseButton button) const;

    void SetGamepadButtonDown(GamepadButton button, bool down);
    [[nodiscard]] bool IsGamepadButtonDown(GamepadButton button) const;
    [[nodiscard]] bool WasGamepadButtonDown(GamepadButton button) const;

    /// Sticks -1..1, triggers 0..1 (raw / 32767 from the feeder).
    void SetGamepadAxis(GamepadAxis axis, float value);
    [[nodiscard]] float GetGamepadAxis(GamepadAxis axis) const;

    /// Mouse position in window pixels.
    void SetMousePosition(float x, float y);
    /// Adds to the frame's summed motion.
    void AddMouseDelta(float dx, float dy);
    void AddWheelDelta(float delta);
    [[nodiscard]] float MouseX() const { return m_mouseX; }
    [[nodiscard]] float MouseY() const { return m_mouseY; }
    [[nodiscard]] float MouseDeltaX() const { return m_mouseDeltaX; }
    [[nodiscard]] float MouseDeltaY() const { return m_mouseDeltaY; }
    [[nodiscard]] float WheelDelta() const { return m_wheelDelta; }

    /// UTF-8 text typed during the frame.
    void AppendTypedText(std::string_view text) { m_typedText.append(text); }
    [[nodiscard]] const std::string& TypedText() const { return m_typedText; }
    void AddBackspacePress() { ++m_backspaceCount; }
    [[nodiscard]] std::int32_t BackspaceCount() const { return m_backspaceCount; }

    // --- touch ---------------------------------------------------------------
    /// One finger event (window pixels, milliseconds): feeds the gesture
    /// recogniser, tracks the finger and, with mouse emulation on, lets the
    /// primary finger drive the mouse; a short tap is a left click lasting
    /// exactly one frame.
    void OnTouch(std::int32_t fingerId, TouchPhase phase, float x, float y, double time);
    [[nodiscard]] const std::vector<TouchPoint>& TouchPoints() const { return m_touchPoints; }
    [[nodiscard]] GestureRecognizer& Gestures() { return m_gestures; }
    void SetTouchMouseEmulation(bool enabled) { m_touchMouseEmulation = enabled; }
    [[nodiscard]] bool TouchMouseEmulation() const { return m_touchMouseEmulation; }
    [[nodiscard]] bool ClickPending() const { return m_clickPending; }

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    template <typename T>
    using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

    [[nodiscard]] bool ModifiersHold(const InputBinding& binding) const;
    [[nodiscard]] bool BindingDownNow(const InputBinding& binding) const;
    [[nodiscard]] bool BindingDownBefore(const InputBinding& binding) const;
    [[nodiscard]] float AxisContribution(const InputBinding& binding) const;

    std::vector<std::shared_ptr<InputMap>> m_maps;  // last is the top

    std::array<bool, kKeyCount> m_keys{};
    std::array<bool, kKeyCount> m_prevKeys{};
    std::array<bool, kMouseButtonCount> m_mouseButtons{};
    std::array<bool, kMouseButtonCount> m_prevMouseButtons{};
    // Since BeginFrame: which went down, and which went up again after that
    // (applied at the next BeginFrame).
    std::array<bool, kKeyCount> m_keysPressedThisFrame{};
    std::array<bool, kKeyCount> m_keyReleasesQueued{};
    std::array<bool, kMouseButtonCount> m_mousePressedThisFrame{};
    std::array<bool, kMouseButtonCount> m_mouseReleasesQueued{};
    std::array<bool, kGamepadButtonCount> m_gamepadButtons{};
    // Kept so pad actions go Pressed, Held, Released like keys and mouse buttons.
    std::array<bool, kGamepadButtonCount> m_prevGamepadButtons{};
    std::array<bool, kGamepadButtonCount> m_gamepadPressedThisFrame{};
    std::array<bool, kGamepadButtonCount> m_gamepadReleasesQueued{};
    std::array<float, kGamepadAxisCount> m_gamepadAxes{};

    float m_mouseX = 0.0f;
    float m_mouseY = 0.0f;
    float m_mouseDeltaX = 0.0f;
    float m_mouseDeltaY = 0.0f;
    float m_wheelDelta = 0.0f;
    std::string m_typedText;
    std::int32_t m_backspaceCount = 0;

    std::vector<TouchPoint> m_touchPoints;
    GestureRecognizer m_gestures;
    bool m_touchMouseEmulation = true;
    bool m_clickPending = false;

    NameMap<ActionState> m_actionStates;
    NameMap<float> m_axisValues;
};

}  // namespace kavo::core
