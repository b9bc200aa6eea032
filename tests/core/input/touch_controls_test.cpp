/*
 * Tests the path from raw finger events to game input. TouchControls lets a finger capture the
 * on-screen stick or a button and passes the result on as gamepad state when ApplyToInput is
 * called. InputSystem can also turn a touch into mouse movement and a short tap into a left click.
 * A separate queue collects touches pushed by other threads until they are taken as one list.
 */
#include "engine/core/input/touch_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "engine/core/input/input_system.h"

namespace kavo::core {
namespace {

// Positions and sizes are in canvas units, not window pixels. The overlay lists its buttons in the
// same order as controls.buttons, so one index serves both.
TEST(TouchControlsTest, DefaultLayout) {
    const TouchControls controls;
    const TouchOverlay overlay = controls.GetOverlay();
    EXPECT_TRUE(overlay.visible);
    EXPECT_EQ(overlay.baseX, 260.0f);
    EXPECT_EQ(overlay.baseY, 820.0f);
    EXPECT_EQ(overlay.baseRadius, 170.0f);
    EXPECT_EQ(overlay.knobRadius, 62.0f);
    EXPECT_FALSE(overlay.stickHeld);
    const struct {
        const char* label;
        GamepadButton button;
        float x, y, r;
    } expected[] = {{"A", GamepadButton::A, 1690, 880, 72},
                    {"B", GamepadButton::B, 1830, 760, 62},
                    {"X", GamepadButton::X, 1550, 760, 62},
                    {"Y", GamepadButton::Y, 1690, 640, 62},
                    {"II", GamepadButton::Start, 1870, 50, 40}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(controls.buttons[i].label, expected[i].label);
        EXPECT_EQ(controls.buttons[i].gamepadButton, expected[i].button);
        EXPECT_EQ(overlay.buttons[i].x, expected[i].x);
        EXPECT_EQ(overlay.buttons[i].y, expected[i].y);
        EXPECT_EQ(overlay.buttons[i].radius, expected[i].r);
        EXPECT_FALSE(overlay.buttons[i].pressed);
    }
}

TEST(TouchControlsTest, FloatingStickCaptureTravelAndRelease) {
    TouchControls controls;
    InputSystem input;
    // 150 canvas units right of the centre: inside the 170 capture radius.
    EXPECT_TRUE(controls.OnTouch(4, TouchPhase::Down, 410, 820));
    // The centre of the stick jumps to where the finger lands, so the axis starts at 0 instead of
    // leaping to the finger's offset from the resting place.
    EXPECT_EQ(controls.stickOriginX, 410.0f);
    EXPECT_EQ(controls.stickAxisX, 0.0f);
    // Dragged 300 units right and the knob stops at the 110 travel radius.
    EXPECT_TRUE(controls.OnTouch(4, TouchPhase::Move, 710, 820));
    // The offset of 300 is cut to 110, and the axis is the offset divided by that radius: 110 /
    // 110 = 1. The knob therefore sits at 410 + 110 = 520.
    EXPECT_FLOAT_EQ(controls.stickAxisX, 1.0f);
    EXPECT_FLOAT_EQ(controls.knobX, 520.0f);
    // Anywhere it moves, even over a button, the finger stays with the stick.
    EXPECT_TRUE(controls.OnTouch(4, TouchPhase::Move, 410, 820 - 55));
    // The finger is now 55 units above the origin: -55 / 110 = -0.5. Up is negative because y
    // grows downwards.
    EXPECT_FLOAT_EQ(controls.stickAxisY, -0.5f);
    controls.ApplyToInput(input);
    EXPECT_FLOAT_EQ(input.GetGamepadAxis(GamepadAxis::LeftY), -0.5f);
    EXPECT_TRUE(controls.GetOverlay().stickHeld);
    EXPECT_EQ(controls.GetOverlay().baseX, 410.0f);

    // The lift position is ignored. The finger is freed and the knob returns to its resting place
    // at x = 260.
    EXPECT_TRUE(controls.OnTouch(4, TouchPhase::Up, 0, 0));
    EXPECT_EQ(controls.stickFinger, TouchControls::kNoFinger);
    EXPECT_EQ(controls.knobX, 260.0f);
    // The release reaches the input system only through this call. Without it the axis would keep
    // the -0.5 written earlier.
    controls.ApplyToInput(input);
    EXPECT_EQ(input.GetGamepadAxis(GamepadAxis::LeftX), 0.0f);
    EXPECT_EQ(input.GetGamepadAxis(GamepadAxis::LeftY), 0.0f);
}

TEST(TouchControlsTest, ButtonsAreHeldByOneFingerAndUseTheLetterbox) {
    TouchControls controls;
    InputSystem input;
    // A 1280x720 window: canvas = pixel * 1.5.
    controls.scaleX = controls.scaleY = 1.5f;
    // The pixel position is scaled before the hit test: (1690 / 1.5) * 1.5 = 1690, the centre of
    // the button. The result tells the caller whether the controls used the touch.
    EXPECT_TRUE(controls.OnTouch(1, TouchPhase::Down, 1690 / 1.5f, 880 / 1.5f));   // "A"
    EXPECT_FALSE(controls.OnTouch(2, TouchPhase::Down, 1690 / 1.5f, 880 / 1.5f));  // A is taken: not consumed
    EXPECT_FALSE(controls.OnTouch(3, TouchPhase::Down, 5, 5));                     // nothing there
    EXPECT_FALSE(controls.OnTouch(3, TouchPhase::Move, 5, 5));
    // A captured finger keeps its button down wherever it moves. Only lifting or cancelling frees
    // it.
    EXPECT_TRUE(controls.OnTouch(1, TouchPhase::Move, 0, 0));  // still A's finger
    controls.ApplyToInput(input);
    EXPECT_TRUE(input.IsGamepadButtonDown(GamepadButton::A));
    EXPECT_TRUE(controls.GetOverlay().buttons[0].pressed);
    // The finger leaves in a later frame (a release in the frame of the press
    // would wait for the next one, as a tapped key does).
    input.BeginFrame();
    EXPECT_TRUE(controls.OnTouch(1, TouchPhase::Cancelled, 0, 0));
    controls.ApplyToInput(input);
    EXPECT_FALSE(input.IsGamepadButtonDown(GamepadButton::A));
}

TEST(InputSystemTouchTest, TapIsALeftClickOfExactlyOneFrame) {
    InputSystem input;
    auto map = std::make_shared<InputMap>("Game", false);
    InputBinding left;
    // The mouse button is left at its default, which is Left.
    left.source = InputSource::MouseButton;
    map->actions.push_back({"Click", {left}});
    input.PushMap(map);

    input.BeginFrame();
    input.OnTouch(7, TouchPhase::Down, 100, 100, 1000);
    EXPECT_EQ(input.MouseX(), 100.0f);
    // Touching moves the pointer but does not press yet, since only the lift shows whether this
    // was a tap.
    EXPECT_FALSE(input.IsMouseButtonDown(MouseButton::Left));
    input.UpdateActions();
    input.BeginFrame();
    input.OnTouch(7, TouchPhase::Move, 104, 103, 1100);
    EXPECT_EQ(input.MouseDeltaX(), 4.0f);
    EXPECT_EQ(input.MouseDeltaY(), 3.0f);
    // The touch lasted 200 ms and ended 5 px from its start (4 across, 3 down), which is within
    // the tap limits. The click goes down now and is released by the next BeginFrame, so the
    // action sees one Pressed frame and then Released.
    input.OnTouch(7, TouchPhase::Up, 104, 103, 1200);
    input.UpdateActions();
    EXPECT_EQ(input.GetActionState("Click"), ActionState::Pressed);
    EXPECT_TRUE(input.ClickPending());
    input.BeginFrame();
    input.UpdateActions();
    EXPECT_EQ(input.GetActionState("Click"), ActionState::Released);
    EXPECT_FALSE(input.IsMouseButtonDown(MouseButton::Left));
    input.BeginFrame();
    input.UpdateActions();
    EXPECT_EQ(input.GetActionState("Click"), ActionState::Up);
    // Gesture events are not cleared by BeginFrame, so the Tap is still waiting three frames
    // later. The 5 px movement was too small to start a pan.
    EXPECT_EQ(input.Gestures().TakeEvents().size(), 1u);  // the Tap
}

TEST(InputSystemTouchTest, NoClickForCancelledLongOrSecondaryTouches) {
    struct Case {
        const char* name;
        bool emulation;
        TouchPhase liftPhase;
        double liftTime;
        float liftX;
    };
    // Each row breaks one condition of a click. The lift times of 200 and 301 ms and the distances
    // of 5 and 11 px lie on either side of the limits.
    const Case cases[] = {{"cancelled", true, TouchPhase::Cancelled, 200, 105},
                          {"too long", true, TouchPhase::Up, 301, 105},
                          {"too far", true, TouchPhase::Up, 200, 111},
                          {"no emulation", false, TouchPhase::Up, 200, 105}};
    for (const Case& c : cases) {
        InputSystem input;
        input.SetTouchMouseEmulation(c.emulation);
        input.OnTouch(1, TouchPhase::Down, 100, 100, 0);
        input.OnTouch(1, c.liftPhase, c.liftX, 100, c.liftTime);
        EXPECT_FALSE(input.IsMouseButtonDown(MouseButton::Left)) << c.name;
        EXPECT_FALSE(input.ClickPending()) << c.name;
        // The pointer stays at 100 where the finger went down, because lifting does not move it.
        // With emulation off it is not touched at all.
        EXPECT_EQ(input.MouseX(), c.emulation ? 100.0f : 0.0f) << c.name;
    }

    // The second finger does not drive the mouse; when the primary lifts, it takes over.
    InputSystem input;
    input.OnTouch(1, TouchPhase::Down, 10, 10, 0);
    input.OnTouch(2, TouchPhase::Down, 50, 50, 0);
    input.OnTouch(2, TouchPhase::Move, 60, 60, 10);
    EXPECT_EQ(input.MouseX(), 10.0f);
    input.OnTouch(1, TouchPhase::Cancelled, 10, 10, 20);
    // The list is indexed on the next line, so a wrong size has to stop the test here.
    ASSERT_EQ(input.TouchPoints().size(), 1u);
    EXPECT_TRUE(input.TouchPoints()[0].primary);
    input.OnTouch(2, TouchPhase::Move, 70, 70, 30);
    EXPECT_EQ(input.MouseX(), 70.0f);
}

TEST(NativeTouchQueueTest, ProducersOnOtherThreadsAndWholeListTaken) {
    // This queue is shared by the whole process, so it is emptied first. Touches left over from
    // elsewhere would spoil the count.
    NativeTouchQueue& queue = GetNativeTouchQueue();
    (void)queue.TakeAll();
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run. The queue reference stays valid, as every thread is joined before the test
        // ends.
        producers.emplace_back([&queue, t] {
            for (int i = 0; i < 250; ++i) {
                queue.Push({t, static_cast<float>(i), 0.0f, TouchPhase::Move, static_cast<double>(i)});
            }
        });
    }
    for (auto& p : producers) {
        p.join();
    }
    // All pushes are finished after the joins, so 4 * 250 = 1000 touches must be there, and a lost
    // one would show. The order between threads is not fixed and is not checked.
    EXPECT_EQ(queue.TakeAll().size(), 1000u);
    EXPECT_TRUE(queue.TakeAll().empty());
}

}  // namespace
}  // namespace kavo::core
