/*
 * Drives InputSystem the way a main loop does and checks the action states and axis values that
 * come out. Device changes are fed in after BeginFrame, then the actions and axes are evaluated
 * against the stack of input maps. An action's state depends on whether its binding is down now
 * and was down in the previous frame, so the tests run several frames in a row and the order of
 * calls matters. Short taps, map shadowing, dead zones and out-of-range codes are covered as well.
 */
#include "engine/core/input/input_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kavo::core {
namespace {

// Modifier flags are left at their defaults, so a test that needs Shift sets the flag on the
// returned binding.
InputBinding Key(KeyCode key, float scale = 1.0f) {
    InputBinding binding;
    binding.source = InputSource::Key;
    binding.key = key;
    binding.scale = scale;
    return binding;
}

InputBinding Pad(GamepadButton button) {
    InputBinding binding;
    binding.source = InputSource::Gamepad;
    binding.gamepadButton = button;
    return binding;
}

// Differs from Pad only in the field it sets. The source is Gamepad in both, and whether the
// button or the axis is read depends on the binding being used in an action or in an axis.
InputBinding PadAxisBinding(GamepadAxis axis, float scale = 1.0f) {
    InputBinding binding;
    binding.source = InputSource::Gamepad;
    binding.gamepadAxis = axis;
    binding.scale = scale;
    return binding;
}

// Returns a shared pointer so that a test can keep its own handle and change the map after pushing
// it.
std::shared_ptr<InputMap> MapWithAction(const char* mapName, bool passThrough, const char* action,
                                        std::vector<InputBinding> bindings) {
    auto map = std::make_shared<InputMap>(mapName, passThrough);
    map->actions.push_back({action, std::move(bindings)});
    return map;
}

// One main-loop frame: begin, apply the device changes, evaluate.
template <typename Fn>
void Frame(InputSystem& input, Fn&& feed) {
    // BeginFrame must come first: it starts a new frame, so changes fed before it would count as
    // the previous frame's state and a new press would not be seen as Pressed.
    input.BeginFrame();
    feed();
    input.UpdateActions();
    input.UpdateAxes();
}

TEST(InputSystemTest, KeyMouseAndPadActionsGoPressedHeldReleasedUp) {
    struct Case {
        const char* name;
        InputBinding binding;
        std::function<void(InputSystem&, bool)> set;
    };
    InputBinding mouse;
    mouse.source = InputSource::MouseButton;
    mouse.mouseButton = MouseButton::Right;
    const Case cases[] = {
        {"key", Key(KeyCode::W), [](InputSystem& in, bool d) { in.SetKeyDown(KeyCode::W, d); }},
        {"mouse", mouse, [](InputSystem& in, bool d) { in.SetMouseButtonDown(MouseButton::Right, d); }},
        // Pad buttons keep a previous-frame copy too, so they do not repeat Pressed.
        {"pad", Pad(GamepadButton::Start),
         [](InputSystem& in, bool d) { in.SetGamepadButtonDown(GamepadButton::Start, d); }},
    };
    for (const Case& c : cases) {
        InputSystem input;
        input.PushMap(MapWithAction("Game", false, "Act", {c.binding}));
        // Three down frames in a row show that Pressed lasts for one frame and Held for the rest.
        // The last two show the same for Released and Up.
        const bool downs[] = {false, true, true, true, false, false};
        const ActionState expected[] = {ActionState::Up,   ActionState::Pressed,  ActionState::Held,
                                        ActionState::Held, ActionState::Released, ActionState::Up};
        for (std::size_t f = 0; f < std::size(downs); ++f) {
            Frame(input, [&] { c.set(input, downs[f]); });
            EXPECT_EQ(input.GetActionState("Act"), expected[f]) << c.name << " frame " << f;
        }
    }
}

// The past state of a binding looks at its key alone, while the present state also requires the
// modifier. With W held throughout, pressing Shift therefore gives Held without a Pressed frame,
// and code that waits for Pressed on such an action will not see one.
TEST(InputSystemTest, ShiftPressedWhileWHeldGoesStraightToHeldAndBack) {
    InputSystem input;
    InputBinding shiftW = Key(KeyCode::W);
    shiftW.needsShift = true;
    input.PushMap(MapWithAction("Game", false, "Sprint", {shiftW}));

    Frame(input, [&] { input.SetKeyDown(KeyCode::W, true); });
    // W is down now but Shift is not, and W was up in the frame before, so neither the present nor
    // the past test holds.
    EXPECT_EQ(input.GetActionState("Sprint"), ActionState::Up);
    Frame(input, [&] {});
    // W alone was down before (modifiers are not tested for the past), but not down now without Shift.
    EXPECT_EQ(input.GetActionState("Sprint"), ActionState::Released);
    // The right Shift key is used here, which shows that needsShift is not tied to the left one.
    Frame(input, [&] { input.SetKeyDown(KeyCode::RightShift, true); });
    EXPECT_EQ(input.GetActionState("Sprint"), ActionState::Held);
    Frame(input, [&] { input.SetKeyDown(KeyCode::RightShift, false); });
    EXPECT_EQ(input.GetActionState("Sprint"), ActionState::Released);
}

// Maps are searched from the last one pushed downwards. An action found in an upper map hides the
// same name below it, and a map without passThrough stops the search.
TEST(InputSystemTest, MapStackPassThroughAndShadowing) {
    InputSystem input;
    // The lower map's own passThrough value has no effect here, since nothing lies beneath it.
    auto lower = MapWithAction("Lower", false, "Jump", {Key(KeyCode::Space)});
    lower->actions.push_back({"Crouch", {Key(KeyCode::C)}});
    lower->actions.push_back({"Empty", {}});
    auto top = MapWithAction("Top", true, "Jump", {Key(KeyCode::J)});
    input.PushMap(lower);
    input.PushMap(top);

    Frame(input, [&] {
        input.SetKeyDown(KeyCode::Space, true);
        input.SetKeyDown(KeyCode::C, true);
    });
    EXPECT_EQ(input.GetActionState("Jump"), ActionState::Up);  // the top map's binding decides
    EXPECT_EQ(input.GetActionState("Crouch"), ActionState::Pressed);
    // An action without bindings is legal and simply stays Up.
    EXPECT_EQ(input.GetActionState("Empty"), ActionState::Up);
    EXPECT_EQ(input.GetActionState("jump"), ActionState::Up);  // names are exact

    // The stack holds the same map object, so this change takes effect at the next evaluation
    // without another push.
    top->passThrough = false;
    Frame(input, [&] {});
    // C is still down, yet the action reads Up and not Released, because an action that is not
    // evaluated has no state to carry over.
    EXPECT_EQ(input.GetActionState("Crouch"), ActionState::Up);  // lower map not evaluated

    // Another map with a name already in use is pushed, and a single RemoveMap must still leave
    // nothing called Top.
    input.PushMap(std::make_shared<InputMap>("Top", true));
    input.RemoveMap("Top");
    ASSERT_EQ(input.Maps().size(), 1u);
    EXPECT_EQ(input.Maps()[0]->name, "Lower");
    Frame(input, [&] {});
    // Key history is kept apart from the maps. C has been down since the first frame, so the
    // action comes back as Held and not as a second Pressed.
    EXPECT_EQ(input.GetActionState("Crouch"), ActionState::Held);
    input.RemoveMap("Lower");
    Frame(input, [&] {});
    EXPECT_EQ(input.GetActionState("Crouch"), ActionState::Up);
    // Unknown axis names read as 0, just as unknown actions read as Up.
    EXPECT_EQ(input.GetAxisValue("Anything"), 0.0f);
}

TEST(InputSystemTest, AxisDeadZoneSaturationAndSources) {
    struct Case {
        float stick;
        float expected;
    };
    // With dead zone 0.1 and saturation 0.9, the size of the value is rescaled and its sign kept:
    // 0.5 gives (0.5 - 0.1) / (0.9 - 0.1) = 0.5. Values of 0.1 or less give 0 and values of 0.9 or
    // more give 1. The last row is slightly below -1, as a signed 16-bit stick can report, and
    // must be limited to -1.
    const Case cases[] = {{0.05f, 0.0f}, {0.95f, 1.0f}, {0.5f, 0.5f},   {-0.5f, -0.5f},
                          {0.1f, 0.0f},  {0.9f, 1.0f},  {-1.0f, -1.0f}, {-32768.0f / 32767.0f, -1.0f}};
    for (const Case& c : cases) {
        InputSystem input;
        auto map = std::make_shared<InputMap>("Game", false);
        // The two numbers after the bindings are the dead zone and the saturation, in that order.
        map->AddAxis({"MoveX", {PadAxisBinding(GamepadAxis::LeftX)}, 0.1f, 0.9f});
        input.PushMap(map);
        Frame(input, [&] { input.SetGamepadAxis(GamepadAxis::LeftX, c.stick); });
        EXPECT_NEAR(input.GetAxisValue("MoveX"), c.expected, 1e-6f) << c.stick;
    }

    InputSystem input;
    auto map = std::make_shared<InputMap>("Game", false);
    // Two keys form one axis through opposite scales. With both down, 1 and -1 cancel out to 0.
    map->AddAxis({"MoveY", {Key(KeyCode::W, 1.0f), Key(KeyCode::S, -1.0f)}, 0.1f, 0.9f});
    InputBinding mouse;
    mouse.source = InputSource::MouseButton;
    // Mouse buttons add nothing to an axis, even while the bound button is down.
    map->AddAxis({"MouseAxis", {mouse}, 0.0f, 1.0f});
    map->AddAxis({"PadButtonAxis", {Pad(GamepadButton::A)}, 0.0f, 1.0f});  // reads the LeftX axis
    map->AddAxis({"Flat", {PadAxisBinding(GamepadAxis::RightX)}, 0.5f, 0.5f});
    input.PushMap(map);
    Frame(input, [&] {
        input.SetKeyDown(KeyCode::W, true);
        input.SetKeyDown(KeyCode::S, true);
        input.SetMouseButtonDown(MouseButton::Left, true);
        input.SetGamepadAxis(GamepadAxis::LeftX, 0.25f);
        input.SetGamepadAxis(GamepadAxis::RightX, -0.5f);
    });
    EXPECT_EQ(input.GetAxisValue("MoveY"), 0.0f);
    EXPECT_EQ(input.GetAxisValue("MouseAxis"), 0.0f);
    EXPECT_FLOAT_EQ(input.GetAxisValue("PadButtonAxis"), 0.25f);
    EXPECT_EQ(input.GetAxisValue("Flat"), -1.0f);  // dead zone equal to saturation: a step, not a division by 0
    // Only S is let go. W stays down from the frame before, so its scale of 1 is all that is left.
    Frame(input, [&] { input.SetKeyDown(KeyCode::S, false); });
    EXPECT_EQ(input.GetAxisValue("MoveY"), 1.0f);
}

// Events between two frames, in order: true for down, false for up.
using FrameEvents = std::vector<bool>;

// A key or button that goes down and up between two frames is seen down for
// that frame and goes up at the next; held buttons change as their events say.
TEST(InputSystemTest, TapsShorterThanAFrameCountOnceAsAPress) {
    // Each case lists the raw events of every frame, the state expected after that frame, and
    // whether the device still reads as down at the end. An empty list means that nothing
    // happened, not that the key was let go.
    struct Case {
        const char* what;
        std::vector<FrameEvents> frames;
        std::vector<ActionState> expected;  // per frame
        bool downAfter;                     // after the last frame's events
    };
    // A release in the same frame as its press is put off until the next BeginFrame. In the second
    // case the new press arrives right after that delayed release, while the previous frame still
    // counts as down, so the result is Held and the two presses merge into one. In the fourth case
    // the later down cancels the waiting release. In the last case the press belongs to an earlier
    // frame, so the release applies at once.
    const Case cases[] = {
        {"tap in one frame", {{true, false}, {}, {}}, {ActionState::Pressed, ActionState::Released, ActionState::Up},
         false},
        {"tap, then a press in the next frame",
         {{true, false}, {true}, {}},
         {ActionState::Pressed, ActionState::Held, ActionState::Held},
         true},
        {"two taps in one frame: one press", {{true, false, true, false}, {}}, {ActionState::Pressed, ActionState::Released},
         false},
        {"down, up, down in one frame: held on", {{true, false, true}, {}}, {ActionState::Pressed, ActionState::Held},
         true},
        {"held key let go: up at once", {{true}, {}, {false}}, {ActionState::Pressed, ActionState::Held, ActionState::Released},
         false},
    };
    InputBinding mouse;
    mouse.source = InputSource::MouseButton;
    mouse.mouseButton = MouseButton::Left;
    struct Device {
        const char* name;
        InputBinding binding;
        std::function<void(InputSystem&, bool)> set;
        std::function<bool(const InputSystem&)> down;
    };
    const Device devices[] = {
        {"key", Key(KeyCode::Enter), [](InputSystem& in, bool d) { in.SetKeyDown(KeyCode::Enter, d); },
         [](const InputSystem& in) { return in.IsKeyDown(KeyCode::Enter); }},
        {"mouse", mouse, [](InputSystem& in, bool d) { in.SetMouseButtonDown(MouseButton::Left, d); },
         [](const InputSystem& in) { return in.IsMouseButtonDown(MouseButton::Left); }},
    };
    // Keys and mouse buttons must follow the same rules, so every case runs on both, each time
    // with a fresh InputSystem.
    for (const Device& device : devices) {
        for (const Case& c : cases) {
            InputSystem input;
            input.PushMap(MapWithAction("Game", false, "Act", {device.binding}));
            for (std::size_t f = 0; f < c.frames.size(); ++f) {
                Frame(input, [&] {
                    for (const bool down : c.frames[f]) {
                        device.set(input, down);
                    }
                });
                EXPECT_EQ(input.GetActionState("Act"), c.expected[f]) << device.name << ", " << c.what << ", frame " << f;
            }
            EXPECT_EQ(device.down(input), c.downAfter) << device.name << ", " << c.what;
        }
    }
}

TEST(InputSystemTest, BeginFrameClearsPerFrameSums) {
    InputSystem input;
    // Several reports can arrive within one frame and are added up: 3 + 1 = 4 for X. Without the
    // reset in BeginFrame the motion would go on growing from frame to frame.
    input.AddMouseDelta(3.0f, 4.0f);
    input.AddMouseDelta(1.0f, 1.0f);
    input.AddWheelDelta(2.0f);
    // The second character takes two bytes in UTF-8, and the text must come back byte for byte.
    input.AppendTypedText("h\xC3\xA9");
    input.AddBackspacePress();
    EXPECT_EQ(input.MouseDeltaX(), 4.0f);
    EXPECT_EQ(input.TypedText(), "h\xC3\xA9");
    input.BeginFrame();
    EXPECT_EQ(input.MouseDeltaX(), 0.0f);
    EXPECT_EQ(input.MouseDeltaY(), 0.0f);
    EXPECT_EQ(input.WheelDelta(), 0.0f);
    EXPECT_TRUE(input.TypedText().empty());
    EXPECT_EQ(input.BackspaceCount(), 0);
    // Codes from outside the tables are ignored, never written out of bounds.
    input.SetKeyDown(static_cast<KeyCode>(500), true);
    input.SetGamepadButtonDown(static_cast<GamepadButton>(20), true);
    input.SetGamepadAxis(static_cast<GamepadAxis>(9), 1.0f);
    // Reads have to check the range as well as writes: a code outside the table reads as not down,
    // or as 0 for an axis.
    EXPECT_FALSE(input.IsKeyDown(static_cast<KeyCode>(500)));
    EXPECT_EQ(input.GetGamepadAxis(static_cast<GamepadAxis>(9)), 0.0f);
}

}  // namespace
}  // namespace kavo::core
