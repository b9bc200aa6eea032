/*
 * Hands hand-built SDL events to an InputFeeder and reads back what reached its targets: the input
 * system's state, the GUI text, the recorded resizes and, in one test, a real window. Tests that
 * send events build their own Feeder, so no state passes between them. The input system works in
 * frames: BeginFrame turns the current state into the previous one, and a button that goes down
 * and up between two such calls still reads as down until the next. Checks on releases therefore
 * depend on where BeginFrame is called.
 */
#include "engine/app/frame/input_feeder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <SDL.h>

#include "engine/core/input/input_map.h"
#include "engine/core/input/input_system.h"
#include "engine/core/platform/platform_window.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

using app::InputFeeder;
using core::GamepadAxis;
using core::GamepadButton;
using core::KeyCode;
using core::MouseButton;

// Builds a key event from zeroed memory, so fields not given here, such as the window id, are 0.
// The defaults describe a first press without modifiers; a repeat of 1 marks an event the system
// sends while the key is held.
SDL_Event Key(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym = SDLK_UNKNOWN, Uint16 mod = KMOD_NONE,
              Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

// The event starts zeroed and the copy stops one byte short of the buffer, so the text stays
// terminated. Text longer than that would be cut, so keep test strings short.
SDL_Event Text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
    return e;
}

// An InputFeeder wired to targets the tests can inspect. The feeder is declared last because it is
// built from pointers to the members above it, and it is destroyed before them. The resize
// callback also captures this, so a Feeder must stay where it was built: a copy would still write
// to the first one.
struct Feeder {
    core::InputSystem input;
    std::string guiText;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizes;
    InputFeeder feeder;

    // The density is captured by value and stays fixed for the object's life. Without a window the
    // feeder gets a null one, which is enough for every test but the fullscreen one.
    explicit Feeder(float density = 1.0f, core::PlatformWindow* window = nullptr)
        : feeder(app::InputFeederTargets{&input, window, &guiText,
                                         [this](std::uint32_t w, std::uint32_t h) { resizes.emplace_back(w, h); },
                                         [density] { return density; }}) {}
};

TEST(InputFeeder, KeysAndBackspace) {
    Feeder f;
    f.feeder.HandleEvent(Key(SDL_KEYDOWN, SDL_SCANCODE_W));
    f.feeder.HandleEvent(Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE));
    // This is the second of two backspace events, the first being an ordinary press. Together they
    // give the count of 2 below, while the key itself is simply down.
    f.feeder.HandleEvent(Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, 1));
    f.feeder.HandleEvent(Key(SDL_KEYDOWN, static_cast<SDL_Scancode>(500)));  // no key code: ignored
    EXPECT_TRUE(f.input.IsKeyDown(KeyCode::W));
    EXPECT_TRUE(f.input.IsKeyDown(KeyCode::Backspace));
    EXPECT_EQ(f.input.BackspaceCount(), 2);  // repeats count: each one deletes a character
    f.feeder.HandleEvent(Key(SDL_KEYUP, SDL_SCANCODE_W));
    // Up in the frame it went down in: seen down this frame, up from the next.
    EXPECT_TRUE(f.input.IsKeyDown(KeyCode::W));
    // The release came in the same frame as the press, so it takes effect only here: W moves to
    // the previous frame's state and reads as up in the new one.
    f.input.BeginFrame();
    EXPECT_TRUE(f.input.WasKeyDown(KeyCode::W));
    EXPECT_FALSE(f.input.IsKeyDown(KeyCode::W));
    // Held over a frame, it goes up with its event.
    f.feeder.HandleEvent(Key(SDL_KEYUP, SDL_SCANCODE_BACKSPACE));
    EXPECT_FALSE(f.input.IsKeyDown(KeyCode::Backspace));
}

TEST(InputFeeder, TextReachesTheInputAndTheGuiWithinItsCap) {
    Feeder f;
    f.feeder.HandleEvent(Text("h\xc3\xa9"));
    // An empty text event must add nothing, so both strings below still hold just the three bytes
    // of the first one.
    f.feeder.HandleEvent(Text(""));
    EXPECT_EQ(f.input.TypedText(), "h\xc3\xa9");
    EXPECT_EQ(f.guiText, "h\xc3\xa9");

    // Nothing drains the GUI text without a renderer: it stops growing at the cap.
    f.guiText.assign(InputFeeder::kMaxGuiTextBytes - 1, 'x');
    // One byte is free and this character takes two. It is dropped whole, since storing half of it
    // would leave broken UTF-8; the one-byte "y" that follows still fits and fills the text
    // exactly to the cap.
    f.feeder.HandleEvent(Text("\xc3\xa9"));
    EXPECT_EQ(f.guiText.size(), InputFeeder::kMaxGuiTextBytes - 1);
    f.feeder.HandleEvent(Text("y"));
    EXPECT_EQ(f.guiText.size(), InputFeeder::kMaxGuiTextBytes);
    for (int i = 0; i < 100; ++i) {
        f.feeder.HandleEvent(Text("more"));
    }
    EXPECT_EQ(f.guiText.size(), InputFeeder::kMaxGuiTextBytes);
}

// With a density of 2, window units double into pixels: position (100, 50) becomes (200, 100) and
// movement (3, -4) becomes (6, -8). The wheel counts notches, not distance, so 1 stays 1.
TEST(InputFeeder, MouseScalesByPixelDensityButNotTheWheel) {
    Feeder f(2.0f);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 100;
    motion.motion.y = 50;
    motion.motion.xrel = 3;
    motion.motion.yrel = -4;
    f.feeder.HandleEvent(motion);
    EXPECT_EQ(f.input.MouseX(), 200.0f);
    EXPECT_EQ(f.input.MouseY(), 100.0f);
    EXPECT_EQ(f.input.MouseDeltaX(), 6.0f);
    EXPECT_EQ(f.input.MouseDeltaY(), -8.0f);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    wheel.wheel.preciseY = 1.0f;
    f.feeder.HandleEvent(wheel);
    EXPECT_EQ(f.input.WheelDelta(), 1.0f);

    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_RIGHT;
    // A press carries its own position, which replaces the one from the motion event: 7 * 2 = 14.
    down.button.x = 7;
    down.button.y = 9;
    f.feeder.HandleEvent(down);
    EXPECT_TRUE(f.input.IsMouseButtonDown(MouseButton::Right));
    EXPECT_EQ(f.input.MouseX(), 14.0f);
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    // Had the release moved the mouse, x would read 1000 instead of 14.
    up.button.x = 500;
    f.feeder.HandleEvent(up);
    EXPECT_EQ(f.input.MouseX(), 14.0f);  // a release leaves the position alone
    // Up in the frame it went down in: seen down this frame, up from the next.
    EXPECT_TRUE(f.input.IsMouseButtonDown(MouseButton::Right));
    f.input.BeginFrame();
    EXPECT_TRUE(f.input.WasMouseButtonDown(MouseButton::Right));
    EXPECT_FALSE(f.input.IsMouseButtonDown(MouseButton::Right));
}

TEST(InputFeeder, ButtonMaps) {
    EXPECT_EQ(InputFeeder::MapMouseButton(1), static_cast<int>(MouseButton::Left));
    EXPECT_EQ(InputFeeder::MapMouseButton(2), static_cast<int>(MouseButton::Middle));
    EXPECT_EQ(InputFeeder::MapMouseButton(3), static_cast<int>(MouseButton::Right));
    EXPECT_EQ(InputFeeder::MapMouseButton(4), static_cast<int>(MouseButton::Button4));
    EXPECT_EQ(InputFeeder::MapMouseButton(5), static_cast<int>(MouseButton::Button5));
    // An unknown mouse button falls back to Left, unlike an unknown gamepad button, which maps to
    // -1.
    EXPECT_EQ(InputFeeder::MapMouseButton(9), static_cast<int>(MouseButton::Left));
    // The index is SDL's button number and the value the engine's. The two orders part after the
    // first four: SDL's Back, 4, is 6 here, and its left shoulder, 9, is 4. From 11 on they agree
    // again.
    const int expected[15] = {0, 1, 2, 3, 6, 8, 7, 9, 10, 4, 5, 11, 12, 13, 14};
    for (int sdl = 0; sdl < 15; ++sdl) {
        EXPECT_EQ(InputFeeder::MapGamepadButton(sdl), expected[sdl]) << sdl;
    }
    // The first number past the table and a negative one: both ends must be caught before a
    // lookup.
    EXPECT_EQ(InputFeeder::MapGamepadButton(15), -1);
    EXPECT_EQ(InputFeeder::MapGamepadButton(-1), -1);
}

TEST(InputFeeder, GamepadButtonsAndAxes) {
    Feeder f;
    SDL_Event button{};
    button.type = SDL_CONTROLLERBUTTONDOWN;
    button.cbutton.button = SDL_CONTROLLER_BUTTON_START;
    f.feeder.HandleEvent(button);
    button.cbutton.button = SDL_CONTROLLER_BUTTON_LEFTSTICK;
    f.feeder.HandleEvent(button);
    // Sent between valid events, so the checks below also show that it leaves Start and LeftStick
    // as they were.
    button.cbutton.button = 20;  // unmapped
    f.feeder.HandleEvent(button);
    EXPECT_TRUE(f.input.IsGamepadButtonDown(GamepadButton::Start));
    EXPECT_TRUE(f.input.IsGamepadButtonDown(GamepadButton::LeftStick));
    button.type = SDL_CONTROLLERBUTTONUP;
    button.cbutton.button = SDL_CONTROLLER_BUTTON_START;
    f.feeder.HandleEvent(button);
    // Up in the frame it went down in: seen down this frame, up from the next.
    EXPECT_TRUE(f.input.IsGamepadButtonDown(GamepadButton::Start));
    f.input.BeginFrame();
    EXPECT_TRUE(f.input.WasGamepadButtonDown(GamepadButton::Start));
    EXPECT_FALSE(f.input.IsGamepadButtonDown(GamepadButton::Start));
    EXPECT_TRUE(f.input.IsGamepadButtonDown(GamepadButton::LeftStick));  // held on

    SDL_Event axis{};
    axis.type = SDL_CONTROLLERAXISMOTION;
    axis.caxis.axis = SDL_CONTROLLER_AXIS_LEFTX;
    axis.caxis.value = -32768;
    f.feeder.HandleEvent(axis);
    // The raw value is divided by 32767 with no clamp, so full left is slightly beyond -1, about
    // -1.00003. Code reading this axis can't rely on a strict range of -1 to 1.
    EXPECT_FLOAT_EQ(f.input.GetGamepadAxis(GamepadAxis::LeftX), -32768.0f / 32767.0f);
    axis.caxis.axis = SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    axis.caxis.value = 32767;
    f.feeder.HandleEvent(axis);
    EXPECT_FLOAT_EQ(f.input.GetGamepadAxis(GamepadAxis::RightTrigger), 1.0f);
    axis.caxis.axis = 6;  // beyond the engine's axes: ignored
    f.feeder.HandleEvent(axis);
}

// A pad button pressed and released between two frames reaches the actions
// as a press, then a release, as a key or mouse tap does.
TEST(InputFeeder, APadButtonTappedWithinOneFrameIsPressedThenReleased) {
    Feeder f;
    auto map = std::make_shared<core::InputMap>("Game", false);
    core::InputBinding jump;
    jump.source = core::InputSource::Gamepad;
    jump.gamepadButton = GamepadButton::A;
    map->actions.push_back({"Jump", {jump}});
    f.input.PushMap(map);
    // Plays one whole frame and returns the state of "Jump". The order matters: BeginFrame closes
    // the last frame, the events then change the buttons, and UpdateActions works out the actions
    // from the result. An empty list is a frame in which nothing happens.
    const auto frame = [&f](std::vector<Uint32> events) {
        f.input.BeginFrame();
        for (const Uint32 type : events) {
            SDL_Event e{};
            e.type = type;
            e.cbutton.button = SDL_CONTROLLER_BUTTON_A;
            f.feeder.HandleEvent(e);
        }
        f.input.UpdateActions();
        return f.input.GetActionState("Jump");
    };
    // The tap spreads over three frames: Pressed now, Released in the next frame although no event
    // arrives, then Up.
    EXPECT_EQ(frame({SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP}), core::ActionState::Pressed);
    EXPECT_EQ(frame({}), core::ActionState::Released);
    EXPECT_EQ(frame({}), core::ActionState::Up);
    // Held over frames it goes up with its event; a second tap in the frame
    // of a release is a press again.
    EXPECT_EQ(frame({SDL_CONTROLLERBUTTONDOWN}), core::ActionState::Pressed);
    EXPECT_EQ(frame({}), core::ActionState::Held);
    EXPECT_EQ(frame({SDL_CONTROLLERBUTTONUP}), core::ActionState::Released);
    // The last event leaves the button down, so after Pressed the next empty frame gives Held, not
    // Released as after the plain tap above.
    EXPECT_EQ(frame({SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP, SDL_CONTROLLERBUTTONDOWN}),
              core::ActionState::Pressed);
    EXPECT_EQ(frame({}), core::ActionState::Held);
}

// Of the three events sent, just the first may reach the callback: the second has a height of 0,
// and the third is a move, not a resize.
TEST(InputFeeder, ResizesTheRendererOnlyToARealSize) {
    Feeder f(2.0f);
    SDL_Event resize{};
    resize.type = SDL_WINDOWEVENT;
    resize.window.event = SDL_WINDOWEVENT_RESIZED;
    resize.window.data1 = 800;
    resize.window.data2 = 600;
    f.feeder.HandleEvent(resize);
    resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    resize.window.data2 = 0;
    f.feeder.HandleEvent(resize);
    resize.window.event = SDL_WINDOWEVENT_MOVED;
    // The height is valid again, so the kind of event is the only reason left to ignore this one.
    resize.window.data2 = 600;
    f.feeder.HandleEvent(resize);
    ASSERT_EQ(f.resizes.size(), 1u);
    EXPECT_EQ(f.resizes[0], std::make_pair(1600u, 1200u));  // window units to pixels
}

// Needs a real window, and so an X display; without one the test is skipped unless it runs in CI.
TEST(InputFeeder, AltEnterTogglesFullscreenOnce) {
    if (!XvfbDisplay::Ensure()) {
        KAVO_SKIP_UNLESS_CI("no X display");
    }
    core::PlatformWindow window;
    core::WindowDesc desc;
    desc.title = "feeder";
    desc.width = 160;
    desc.height = 90;
    ASSERT_TRUE(window.Create(desc));
    Feeder f(1.0f, &window);
    f.feeder.HandleEvent(Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT));
    EXPECT_TRUE(window.IsFullscreen());
    // The shortcut does not swallow the key: Enter still reaches the input system.
    EXPECT_TRUE(f.input.IsKeyDown(KeyCode::Enter));
    // Holding the keys repeats the event: no further toggles.
    f.feeder.HandleEvent(Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, 1));
    f.feeder.HandleEvent(Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT, 1));
    EXPECT_TRUE(window.IsFullscreen());
    f.feeder.HandleEvent(Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE));  // Enter alone
    EXPECT_TRUE(window.IsFullscreen());
    // No key-up was sent since the first press, yet this toggles back: the repeat flag decides
    // what counts as a new press, not the tracked key state. Either Alt key works.
    f.feeder.HandleEvent(Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT));
    EXPECT_FALSE(window.IsFullscreen());
    // The feeder still holds a pointer to this window, so no event may be sent to it after this.
    window.Destroy();
}

}  // namespace
}  // namespace kavo::test
