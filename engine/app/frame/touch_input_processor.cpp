/*
 * Runs the on-screen touch controls for one frame: refreshes their canvas mapping, feeds them
 * native touches or the left mouse button, then writes their state into the input system. Process
 * drives that order, and DrawOverlay only reads the state it leaves behind. The mouse path
 * remembers the button between frames, because it acts on presses and releases as well as on the
 * held state.
 */
#include "engine/app/frame/touch_input_processor.h"

#include <atomic>
#include <cmath>

#include "engine/core/input/input_system.h"
#include "engine/core/log.h"
#include "engine/core/input/native_touch_queue.h"
#include "engine/ui/canvas_letterbox.h"
#include "engine/ui/draw_list.h"

namespace kavo::app {
namespace {

// Shared by the whole process, so several processors still log one line between them. exchange
// returns the old value, so only the first caller sees false.
std::atomic<bool> g_touchModeLogged{false};

bool Inside(float x, float y, float cx, float cy, float radius) {
    const float dx = x - cx;
    const float dy = y - cy;
    return std::sqrt(dx * dx + dy * dy) <= radius;
}

}  // namespace

void TouchInputProcessor::Process(core::InputSystem& input, core::NativeTouchQueue& queue, std::int32_t windowWidth,
                                  std::int32_t windowHeight, bool hudOnTop) {
    if (!g_touchModeLogged.exchange(true)) {
        core::Log(core::LogLevel::Info, "App", "Touch input: overlay {} ({})", m_touchControls ? "enabled" : "disabled",
                  m_mouseEmulation ? "desktop: mouse emulates finger 0" : "native touch queue");
    }
    const bool overlayActive = m_touchControls && hudOnTop;

    // Refreshed before any touch is handled, so a resized window takes effect in the same frame.
    m_letterbox = ui::ComputeCanvasLetterbox(static_cast<float>(windowWidth), static_cast<float>(windowHeight));
    m_controls.scaleX = m_letterbox.scaleX;
    m_controls.scaleY = m_letterbox.scaleY;
    m_controls.offsetX = m_letterbox.offsetX;
    m_controls.offsetY = m_letterbox.offsetY;

    if (m_mouseEmulation) {
        EmulateFingerWithMouse(input, overlayActive);
    } else {
        for (const core::NativeTouchEvent& touch : queue.TakeAll()) {
            // The controls are offered each touch first, and one they return false for goes on to
            // the input system. While the overlay is inactive the short circuit skips them.
            if (overlayActive && m_controls.OnTouch(touch.fingerId, touch.phase, touch.x, touch.y)) {
                continue;
            }
            input.OnTouch(touch.fingerId, touch.phase, touch.x, touch.y, touch.time);
        }
    }

    if (overlayActive) {
        m_controls.ApplyToInput(input);
    } else if (m_overlayWasActive) {
        // The HUD went away: let go of everything once, so no stick or button stays held.
        m_controls.ReleaseAll();
        m_controls.ApplyToInput(input);
    }
    m_overlayWasActive = overlayActive;
}

// Compares the button with its state in the previous frame: a press tries to claim the stick or a
// button, a hold moves a claimed stick, and a release frees the claim. A press that misses the
// controls stays uncaptured until the next press, even if the pointer is dragged over one.
void TouchInputProcessor::EmulateFingerWithMouse(core::InputSystem& input, bool overlayActive) {
    const bool down = input.IsMouseButtonDown(core::MouseButton::Left);
    const glm::vec2 canvas = m_letterbox.ToCanvas(input.MouseX(), input.MouseY());
    const float cx = canvas.x;
    const float cy = canvas.y;
    core::TouchControls& c = m_controls;
    constexpr std::int32_t kFinger = 0;

    if (down && !m_previousLeftDown) {
        m_mouseCaptured = false;
        if (overlayActive) {
            // If finger 0 already holds the stick or a button, the press keeps that hold instead
            // of claiming a second control.
            bool buttonHeld = false;
            for (const std::int32_t finger : c.buttonFingers) {
                buttonHeld = buttonHeld || finger == kFinger;
            }
            if (c.stickFinger == kFinger) {
                c.UpdateStick(cx, cy);
                m_mouseCaptured = true;
            } else if (buttonHeld) {
                m_mouseCaptured = true;
            } else if (c.stickFinger == core::TouchControls::kNoFinger &&
                       Inside(cx, cy, c.stickCenterX, c.stickCenterY, c.stickCaptureRadius)) {
                c.stickFinger = kFinger;
                // The origin moves to the press point, so the UpdateStick call that follows starts
                // with no offset from it.
                c.stickOriginX = cx;
                c.stickOriginY = cy;
                c.UpdateStick(cx, cy);
                m_mouseCaptured = true;
            } else {
                for (std::size_t i = 0; i < c.buttons.size(); ++i) {
                    if (Inside(cx, cy, c.buttons[i].x, c.buttons[i].y, c.buttons[i].radius)) {
                        if (c.buttonFingers[i] == core::TouchControls::kNoFinger) {
                            c.buttonFingers[i] = kFinger;
                            m_mouseCaptured = true;
                        }
                        // The first button containing the point ends the search even when another
                        // finger holds it, so overlapping buttons resolve by index order.
                        break;
                    }
                }
            }
        }
    } else if (down && m_previousLeftDown) {
        // Only the stick follows a drag; a claimed button stays claimed wherever the pointer goes,
        // until the release.
        if (m_mouseCaptured && c.stickFinger == kFinger) {
            c.UpdateStick(cx, cy);
        }
    } else if (!down && m_previousLeftDown && m_mouseCaptured) {
        if (c.stickFinger == kFinger) {
            c.ReleaseStick();
        } else {
            for (std::int32_t& finger : c.buttonFingers) {
                if (finger == kFinger) {
                    finger = core::TouchControls::kNoFinger;
                    break;
                }
            }
        }
        m_mouseCaptured = false;
    }
    // Stored last, since the branches above compare against the previous frame's value.
    m_previousLeftDown = down;
}

void TouchInputProcessor::DrawOverlay(ui::DrawList& list) const {
    const core::TouchOverlay overlay = m_controls.GetOverlay();
    const float r = overlay.baseRadius;
    // AddRect gets a corner and a size, so a centre at 100 with radius 40 becomes a box from 60
    // that is 80 wide.
    list.AddRect({overlay.baseX - r, overlay.baseY - r, 2.0f * r, 2.0f * r}, {1.0f, 1.0f, 1.0f, 0.1f}, r);
    const float k = overlay.knobRadius;
    list.AddRect({overlay.knobX - k, overlay.knobY - k, 2.0f * k, 2.0f * k},
                 {1.0f, 1.0f, 1.0f, overlay.stickHeld ? 0.55f : 0.3f}, k);
    for (const core::TouchOverlayButton& button : overlay.buttons) {
        const float br = button.radius;
        const glm::vec4 fill = button.pressed ? glm::vec4(1.0f, 0.85f, 0.3f, 0.6f) : glm::vec4(1.0f, 1.0f, 1.0f, 0.16f);
        list.AddRect({button.x - br, button.y - br, 2.0f * br, 2.0f * br}, fill, br);
        const float s = 0.9f * br;
        // Centres the label by estimate, taking a character as 0.56 * s wide and shifting left by
        // half the total. With radius 50, s is 45 and a two-character label starts 25.2 units left
        // of the centre.
        const float labelX = button.x - 0.28f * s * static_cast<float>(button.label.size());
        list.AddText(button.label, {labelX, button.y - 0.55f * s}, s,
                     {1.0f, 1.0f, 1.0f, button.pressed ? 0.95f : 0.6f});
    }
}

}  // namespace kavo::app
