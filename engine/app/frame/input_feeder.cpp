/*
 * Translates SDL events into calls on the engine's input system, one event at a time through
 * HandleEvent. Mouse positions and window sizes arrive in window units and leave in pixels, scaled
 * by PixelDensity. Controllers are opened and closed as SDL reports them coming and going, and the
 * feeder owns the open handles. Typed text can also go to a separate buffer for the Gui, and
 * window resizes to a callback. Without an input system in the targets, every event is dropped,
 * resizes included.
 */
#include "engine/app/frame/input_feeder.h"

#include <algorithm>
#include <cstring>

#include <SDL.h>

#include "engine/core/input/input_system.h"
#include "engine/core/platform/platform_window.h"

namespace kavo::app {
namespace {

using core::GamepadAxis;
using core::GamepadButton;
using core::KeyCode;
using core::MouseButton;

}  // namespace

// Closes the controllers that were never unplugged. This calls into SDL, so the feeder must be
// destroyed before SDL shuts down.
InputFeeder::~InputFeeder() {
    for (SDL_GameController* controller : m_controllers) {
        SDL_GameControllerClose(controller);
    }
}

// Returns -1 for a button the engine has no name for, such as a paddle, and HandleEvent then
// ignores the event.
int InputFeeder::MapGamepadButton(int sdlButton) {
    // SDL's game-controller numbering against the engine's button order.
    switch (sdlButton) {
        case SDL_CONTROLLER_BUTTON_A:
            return static_cast<int>(GamepadButton::A);
        case SDL_CONTROLLER_BUTTON_B:
            return static_cast<int>(GamepadButton::B);
        case SDL_CONTROLLER_BUTTON_X:
            return static_cast<int>(GamepadButton::X);
        case SDL_CONTROLLER_BUTTON_Y:
            return static_cast<int>(GamepadButton::Y);
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return static_cast<int>(GamepadButton::LeftBumper);
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return static_cast<int>(GamepadButton::RightBumper);
        case SDL_CONTROLLER_BUTTON_BACK:
            return static_cast<int>(GamepadButton::Back);
        case SDL_CONTROLLER_BUTTON_START:
            return static_cast<int>(GamepadButton::Start);
        case SDL_CONTROLLER_BUTTON_GUIDE:
            return static_cast<int>(GamepadButton::Guide);
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            return static_cast<int>(GamepadButton::LeftStick);
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            return static_cast<int>(GamepadButton::RightStick);
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return static_cast<int>(GamepadButton::DPadUp);
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return static_cast<int>(GamepadButton::DPadDown);
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return static_cast<int>(GamepadButton::DPadLeft);
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return static_cast<int>(GamepadButton::DPadRight);
        default:
            return -1;
    }
}

// A plain cast would not do: SDL numbers middle before right, while the engine puts right before
// middle. SDL's left button takes the default branch.
int InputFeeder::MapMouseButton(int sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_MIDDLE:
            return static_cast<int>(MouseButton::Middle);
        case SDL_BUTTON_RIGHT:
            return static_cast<int>(MouseButton::Right);
        case SDL_BUTTON_X1:
            return static_cast<int>(MouseButton::Button4);
        case SDL_BUTTON_X2:
            return static_cast<int>(MouseButton::Button5);
        default:
            return static_cast<int>(MouseButton::Left);
    }
}

// Pixels per window unit, from the target's own function if there is one, otherwise from the
// window. A window 1280 units wide with 2560 pixels gives 2.0. The ratio of the widths serves for
// both axes.
float InputFeeder::PixelDensity() const {
    float density = 1.0f;
    if (m_targets.pixelDensity) {
        density = m_targets.pixelDensity();
    } else if (m_targets.window != nullptr && m_targets.window->GetSDLWindow() != nullptr) {
        SDL_Window* window = m_targets.window->GetSDLWindow();
        int windowW = 0;
        int windowH = 0;
        int pixelW = 0;
        int pixelH = 0;
        SDL_GetWindowSize(window, &windowW, &windowH);
        SDL_GetWindowSizeInPixels(window, &pixelW, &pixelH);
        if (windowW > 0 && pixelW > 0) {
            density = static_cast<float>(pixelW) / static_cast<float>(windowW);
        }
    }
    // Callers multiply by this, so an unknown, zero or negative density becomes 1 and leaves
    // coordinates unscaled.
    return density > 0.0f ? density : 1.0f;
}

void InputFeeder::OpenController(int deviceIndex) {
    // SDL reports a game controller's input only once it has been opened.
    if (SDL_IsGameController(deviceIndex) == SDL_FALSE) {
        return;
    }
    // A controller that fails to open is not stored, so the list holds no null handles.
    if (SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex)) {
        m_controllers.push_back(controller);
    }
}

// Takes an instance id, not the device index OpenController takes, because SDL's added and removed
// events carry different numbers in the same field. An id that matches no open controller is
// ignored.
void InputFeeder::CloseController(std::int32_t instanceId) {
    const auto found = std::find_if(m_controllers.begin(), m_controllers.end(), [instanceId](SDL_GameController* c) {
        return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == instanceId;
    });
    if (found != m_controllers.end()) {
        SDL_GameControllerClose(*found);
        m_controllers.erase(found);
    }
}

void InputFeeder::HandleEvent(const SDL_Event& event) {
    if (m_targets.input == nullptr) {
        return;
    }
    core::InputSystem& input = *m_targets.input;
    switch (event.type) {
        case SDL_KEYDOWN: {
            const KeyCode key = core::InputSystem::KeyFromScancode(event.key.keysym.scancode);
            if (key != KeyCode::Unknown) {
                input.SetKeyDown(key, true);
                if (key == KeyCode::Backspace) {
                    // Counted on every key-down event, including SDL's repeats, so holding
                    // Backspace keeps adding presses.
                    input.AddBackspacePress();
                }
            }
            // Alt+Enter switches fullscreen. The repeat test makes a held key switch once instead
            // of flickering back and forth; the Enter press has still reached the input system
            // above.
            if (event.key.repeat == 0 && event.key.keysym.sym == SDLK_RETURN &&
                (event.key.keysym.mod & KMOD_ALT) != 0 && m_targets.window != nullptr) {
                m_targets.window->SetFullscreen(!m_targets.window->IsFullscreen());
            }
            break;
        }
        case SDL_KEYUP: {
            const KeyCode key = core::InputSystem::KeyFromScancode(event.key.keysym.scancode);
            if (key != KeyCode::Unknown) {
                input.SetKeyDown(key, false);
            }
            break;
        }
        case SDL_TEXTINPUT: {
            // strnlen bounds the read to SDL's fixed array, even if the text had no terminator.
            const std::string_view text(event.text.text, strnlen(event.text.text, sizeof(event.text.text)));
            if (text.empty()) {
                break;
            }
            // The input system gets every text event; the size limit below applies to the Gui's
            // buffer alone.
            input.AppendTypedText(text);
            // Whole events only, so the text never ends inside a character.
            if (m_targets.guiText != nullptr && m_targets.guiText->size() + text.size() <= kMaxGuiTextBytes) {
                m_targets.guiText->append(text);
            }
            break;
        }
        case SDL_MOUSEMOTION: {
            const float density = PixelDensity();
            // At a density of 2, an event at (100, 50) is stored as (200, 100).
            input.SetMousePosition(static_cast<float>(event.motion.x) * density,
                                   static_cast<float>(event.motion.y) * density);
            // Deltas are added, not set, since several motion events can arrive within one frame.
            input.AddMouseDelta(static_cast<float>(event.motion.xrel) * density,
                                static_cast<float>(event.motion.yrel) * density);
            break;
        }
        case SDL_MOUSEBUTTONDOWN: {
            const float density = PixelDensity();
            input.SetMouseButtonDown(static_cast<MouseButton>(MapMouseButton(event.button.button)), true);
            // The press carries its own position, so a click lands in the right place even when no
            // motion event came before it.
            input.SetMousePosition(static_cast<float>(event.button.x) * density,
                                   static_cast<float>(event.button.y) * density);
            break;
        }
        case SDL_MOUSEBUTTONUP:
            input.SetMouseButtonDown(static_cast<MouseButton>(MapMouseButton(event.button.button)), false);
            break;
        case SDL_MOUSEWHEEL:
            input.AddWheelDelta(event.wheel.preciseY);
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (event.caxis.axis < core::kGamepadAxisCount) {
                // The axis number is cast directly, unlike the buttons, so GamepadAxis must keep
                // SDL's axis order. A value of 16384 becomes about 0.5. The event's controller id
                // is not looked at, so all open controllers drive the same axes.
                input.SetGamepadAxis(static_cast<GamepadAxis>(event.caxis.axis),
                                     static_cast<float>(event.caxis.value) / 32767.0f);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const int button = MapGamepadButton(event.cbutton.button);
            if (button >= 0) {
                input.SetGamepadButtonDown(static_cast<GamepadButton>(button), event.type == SDL_CONTROLLERBUTTONDOWN);
            }
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            OpenController(event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            CloseController(event.cdevice.which);
            break;
        case SDL_WINDOWEVENT:
            // SDL can send both events for a single resize, so resizeRenderer may be called twice
            // with the same size and must cope with that.
            if (event.window.event == SDL_WINDOWEVENT_RESIZED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                if (event.window.data1 <= 0 || event.window.data2 <= 0 || !m_targets.resizeRenderer) {
                    break;
                }
                // The renderer works in pixels; the event gives window units.
                int width = 0;
                int height = 0;
                SDL_Window* window = m_targets.window != nullptr ? m_targets.window->GetSDLWindow() : nullptr;
                if (window != nullptr) {
                    // The window's own pixel size is preferred because it is exact. Scaling the
                    // event's size is the fallback: 800 by 600 at a density of 1.5 gives 1200 by
                    // 900.
                    SDL_GetWindowSizeInPixels(window, &width, &height);
                }
                if (width <= 0 || height <= 0) {
                    const float density = PixelDensity();
                    width = static_cast<int>(static_cast<float>(event.window.data1) * density);
                    height = static_cast<int>(static_cast<float>(event.window.data2) * density);
                }
                // The scaled size is truncated and can reach 0 for a tiny window, so it is checked
                // again before the renderer sees it.
                if (width > 0 && height > 0) {
                    m_targets.resizeRenderer(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
                }
            }
            break;
        default:
            break;
    }
}

}  // namespace kavo::app
