#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

union SDL_Event;
struct _SDL_GameController;

namespace kavo::core {
class InputSystem;
class PlatformWindow;
}  // namespace kavo::core

namespace kavo::app {

/// What the input feeder writes into; all owned by the engine.
struct InputFeederTargets {
    core::InputSystem* input = nullptr;
    /// Full-screen toggle and pixel density; may be null (tests).
    core::PlatformWindow* window = nullptr;
    /// The engine's GUI text: typed text handed to the GUI once per rendered frame.
    std::string* guiText = nullptr;
    /// Resizes the renderer to a pixel size; checks itself whether a renderer exists.
    std::function<void(std::uint32_t width, std::uint32_t height)> resizeRenderer;
    /// Pixels per window unit; when empty it is read from the window (1 without one).
    std::function<float()> pixelDensity;
};

/// Turns SDL events into the input system's raw state: keys, typed text,
/// mouse, wheel and gamepads; toggles full screen on Alt+Enter and resizes
/// the renderer when the window's size changes. Installed as the window's
/// event listener; main thread only.
class InputFeeder {
public:
    /// The most bytes the GUI text may hold; text typed while nothing drains
    /// it (no renderer) stops being kept there.
    static constexpr std::size_t kMaxGuiTextBytes = 4096;

    explicit InputFeeder(InputFeederTargets targets) : m_targets(std::move(targets)) {}
    /// Closes the game controllers it opened.
    ~InputFeeder();
    InputFeeder(const InputFeeder&) = delete;
    InputFeeder& operator=(const InputFeeder&) = delete;

    /// Handles one event.
    void HandleEvent(const SDL_Event& event);

    /// The engine's gamepad button for an SDL game-controller button; -1 when unmapped.
    [[nodiscard]] static int MapGamepadButton(int sdlButton);
    /// The engine's mouse button for an SDL mouse button (unknown numbers count as left).
    [[nodiscard]] static int MapMouseButton(int sdlButton);

private:
    [[nodiscard]] float PixelDensity() const;
    void OpenController(int deviceIndex);
    void CloseController(std::int32_t instanceId);

    InputFeederTargets m_targets;
    std::vector<_SDL_GameController*> m_controllers;
};

}  // namespace kavo::app
