/*
 * Drives a TouchInputProcessor frame by frame and checks how on-screen controls turn into gamepad
 * state. With the overlay on, the left mouse button acts as a finger: its window point is mapped
 * to a 1920x1080 canvas, where it can hold a button or drag the stick, provided the HUD is on top.
 * With the overlay off, queued native touches go to the input system instead. Process must run
 * after the frame's mouse state is set, because it reads that state and writes the gamepad's.
 */
#include "engine/app/frame/touch_input_processor.h"

#include <gtest/gtest.h>

#include "engine/core/input/input_system.h"
#include "engine/core/input/native_touch_queue.h"
#include "engine/ui/draw_list.h"

namespace kavo::test {
namespace {

using core::GamepadAxis;
using core::GamepadButton;
using core::MouseButton;

// A processor with its overlay on, plus the input and queue it works between. The default window
// size equals the canvas, so window and canvas points are the same unless a test passes another
// size.
struct Touch {
    core::InputSystem input;
    core::NativeTouchQueue queue;
    app::TouchInputProcessor touch{true};

    // One frame as the main loop runs it: begin, the mouse at a window
    // point, the left button as given, then the touch step.
    void Frame(float x, float y, bool down, bool hudOnTop = true, int w = 1920, int h = 1080) {
        // BeginFrame has to come first and Process last: the processor must see this frame's
        // mouse, and its gamepad writes must belong to this frame.
        input.BeginFrame();
        input.SetMousePosition(x, y);
        input.SetMouseButtonDown(MouseButton::Left, down);
        touch.Process(input, queue, w, h, hudOnTop);
    }
};

TEST(TouchInputProcessor, MouseHoldsAButtonWhileTheHudIsOnTop) {
    Touch t;
    t.Frame(1690.0f, 880.0f, true);
    EXPECT_TRUE(t.touch.MouseCaptured());
    EXPECT_TRUE(t.input.IsGamepadButtonDown(GamepadButton::A));
    t.Frame(1690.0f, 880.0f, true);
    EXPECT_TRUE(t.input.IsGamepadButtonDown(GamepadButton::A));
    t.Frame(1690.0f, 880.0f, false);
    EXPECT_FALSE(t.input.IsGamepadButtonDown(GamepadButton::A));
    EXPECT_FALSE(t.touch.MouseCaptured());

    // The same click over a menu leaves the controls alone.
    Touch menu;
    // A fresh Touch, so no capture from the frames above can affect the result.
    menu.Frame(1690.0f, 880.0f, true, false);
    EXPECT_FALSE(menu.touch.MouseCaptured());
    EXPECT_FALSE(menu.input.IsGamepadButtonDown(GamepadButton::A));
    EXPECT_EQ(menu.touch.Controls().buttonFingers[0], core::TouchControls::kNoFinger);
}

TEST(TouchInputProcessor, WindowPointsMapThroughTheLetterbox) {
    Touch t;
    // A 2560x1080 window shows the canvas from x = 320: canvas (1690, 880) is window (2010, 880).
    t.Frame(2010.0f, 880.0f, true, true, 2560, 1080);
    EXPECT_TRUE(t.input.IsGamepadButtonDown(GamepadButton::A));
}

TEST(TouchInputProcessor, StickDragIsLimitedAndReleaseRecentres) {
    Touch t;
    // A reference to the live controls, so the checks after each later frame read the current
    // values.
    const core::TouchControls& c = t.touch.Controls();
    t.Frame(300.0f, 800.0f, true);
    // The mouse takes part as finger 0, so 0 means held here and kNoFinger means free.
    EXPECT_EQ(c.stickFinger, 0);
    EXPECT_EQ(c.stickOriginX, 300.0f);
    // The drag is 400 units to the right of where the press landed. The knob stops at its travel
    // radius from that origin, and the axis reads nearly full.
    t.Frame(700.0f, 800.0f, true);
    EXPECT_FLOAT_EQ(c.knobX, 300.0f + c.knobTravelRadius);
    EXPECT_FLOAT_EQ(c.knobY, 800.0f);
    EXPECT_GT(t.input.GetGamepadAxis(GamepadAxis::LeftX), 0.99f);
    t.Frame(700.0f, 800.0f, false);
    EXPECT_EQ(c.stickFinger, core::TouchControls::kNoFinger);
    EXPECT_EQ(c.knobX, c.stickCenterX);
    EXPECT_EQ(c.knobY, c.stickCenterY);
    EXPECT_EQ(t.input.GetGamepadAxis(GamepadAxis::LeftX), 0.0f);
}

TEST(TouchInputProcessor, LeavingTheHudReleasesEverythingOnce) {
    Touch t;
    t.Frame(300.0f, 800.0f, true);
    t.Frame(700.0f, 800.0f, true);
    ASSERT_GT(t.input.GetGamepadAxis(GamepadAxis::LeftX), 0.99f);
    // The mouse button is still down, so the release comes from the HUD losing the top, not from
    // the finger lifting.
    t.Frame(700.0f, 800.0f, true, false);  // a menu went on top while the stick is held
    EXPECT_EQ(t.input.GetGamepadAxis(GamepadAxis::LeftX), 0.0f);
    EXPECT_EQ(t.touch.Controls().stickFinger, core::TouchControls::kNoFinger);
    // Once released, the controls write nothing more: a real pad keeps its state.
    t.input.SetGamepadAxis(GamepadAxis::LeftX, 0.5f);
    t.Frame(700.0f, 800.0f, true, false);
    EXPECT_EQ(t.input.GetGamepadAxis(GamepadAxis::LeftX), 0.5f);
}

TEST(TouchInputProcessor, NativeTouchesGoToTheInputWithoutTheOverlay) {
    core::InputSystem input;
    core::NativeTouchQueue queue;
    app::TouchInputProcessor touch(false);
    // The overlay is off, so this touch must come out as a touch point, and Process must leave the
    // queue empty or the same touch would be handled again next frame.
    queue.Push({3, 100.0f, 200.0f, core::TouchPhase::Down, 10.0});
    touch.Process(input, queue, 1280, 720, true);
    ASSERT_EQ(input.TouchPoints().size(), 1u);
    EXPECT_TRUE(queue.TakeAll().empty());
    EXPECT_FALSE(touch.OverlayActive());
}

TEST(TouchInputProcessor, OverlayDrawsStickKnobAndLabelledButtons) {
    Touch t;
    t.Frame(1690.0f, 880.0f, true);  // hold A
    ui::DrawList list;
    t.touch.DrawOverlay(list);
    // The stick base and its knob, then a shape and a label for each of five buttons: 2 + 5 * 2 =
    // 12. The indices below rely on this order.
    ASSERT_EQ(list.Size(), 12u);
    const auto& base = std::get<core::RoundedRectData>(list.commands[0].payload);
    // The base is centred on x = 260 with radius 170, so its rectangle starts at 90 and is 340
    // wide.
    EXPECT_FLOAT_EQ(base.rect.x, 260.0f - 170.0f);
    EXPECT_FLOAT_EQ(base.rect.w, 340.0f);
    EXPECT_FLOAT_EQ(base.radius, 170.0f);
    EXPECT_FLOAT_EQ(base.color.a, 0.1f);
    const auto& knob = std::get<core::RoundedRectData>(list.commands[1].payload);
    EXPECT_FLOAT_EQ(knob.color.a, 0.3f);
    const auto& a = std::get<core::RoundedRectData>(list.commands[2].payload);
    EXPECT_EQ(a.color, glm::vec4(1.0f, 0.85f, 0.3f, 0.6f));  // pressed
    const auto& label = std::get<core::TextData>(list.commands[3].payload);
    // This gives a size of 64.8. The label then starts 18.144 left of and 35.64 above the point
    // (1690, 880), which sets its single letter about the middle.
    const float s = 0.9f * 72.0f;
    EXPECT_EQ(label.text, "A");
    EXPECT_FLOAT_EQ(label.size, s);
    EXPECT_FLOAT_EQ(label.position.x, 1690.0f - 0.28f * s);
    EXPECT_FLOAT_EQ(label.position.y, 880.0f - 0.55f * s);
    EXPECT_FLOAT_EQ(label.color.a, 0.95f);
    const auto& pause = std::get<core::TextData>(list.commands[11].payload);
    EXPECT_EQ(pause.text, "II");
    // This button is not held, so its label is fainter than the 0.95 of the held A.
    EXPECT_FLOAT_EQ(pause.color.a, 0.6f);
}

}  // namespace
}  // namespace kavo::test
