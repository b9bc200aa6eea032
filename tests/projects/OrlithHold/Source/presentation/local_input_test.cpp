/*
 * Feeds key and mouse states into the engine's input system and checks the InputCommand that
 * LocalInputReader makes of them for one fixed step. A raw state reaches the actions and axes only
 * through UpdateActions and UpdateAxes, so a test sets keys, steps a frame and then calls Read.
 * The reader remembers buttons from one Read to the next, so the order of reads within a test is
 * part of what is tested. The last test covers when the developer console takes the keyboard.
 */
#include "projects/OrlithHold/Source/presentation/local_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <glm/gtc/constants.hpp>

#include "engine/core/input/input_map.h"
#include "engine/core/input/input_system.h"
#include "engine/ui/screens/dev_console_screen.h"
#include "engine/ui/screens/hud_screen.h"
#include "engine/ui/screens/screen_ids.h"
#include "engine/ui/screens/screen_manager.h"

namespace orlith {
namespace {

using kavo::core::KeyCode;
using kavo::core::MouseButton;

// An input system with only the game's map, stepped one frame at a time.
class LocalInputTest : public ::testing::Test {
protected:
    void SetUp() override { input.PushMap(MakeGameInputMap()); }
    void Frame() {
        input.UpdateActions();
        input.UpdateAxes();
    }
    // A key set before this call still counts in the new frame, so tests change a key first and
    // step afterwards.
    void NextFrame() {
        input.BeginFrame();
        Frame();
    }

    kavo::core::InputSystem input;
    LocalInputReader reader;
};

TEST_F(LocalInputTest, TheMapBindsWasdSpaceShiftAndTheLeftButton) {
    const std::shared_ptr<kavo::core::InputMap> map = MakeGameInputMap();
    EXPECT_EQ(map->name, "OrlithHold");
    EXPECT_FALSE(map->passThrough);
    ASSERT_EQ(map->axes.size(), 2u);
    for (const kavo::core::InputAxis& axis : map->axes) {
        EXPECT_FLOAT_EQ(axis.deadZone, 0.1f) << axis.name;
        EXPECT_FLOAT_EQ(axis.saturation, 0.9f) << axis.name;
    }
    ASSERT_EQ(map->actions.size(), 3u);
    // Looked up by position, so the order of the actions in the map is fixed. at(0) throws if
    // Pulse has no binding, which fails the test instead of reading past the end.
    EXPECT_EQ(map->actions[2].name, "Pulse");
    EXPECT_EQ(map->actions[2].bindings.at(0).source, kavo::core::InputSource::MouseButton);
}

TEST_F(LocalInputTest, TheStickTurnsWithTheCameraYaw) {
    const float halfPi = glm::half_pi<float>();
    // W moves along (sin yaw, cos yaw) and D along (cos yaw, -sin yaw), as moveX and moveZ. At a
    // yaw of half pi W gives (1, 0) and D gives (0, -1).
    const struct {
        KeyCode key;
        float yaw;
        float moveX;
        float moveZ;
    } cases[] = {
        {KeyCode::W, 0.0f, 0.0f, 1.0f},     {KeyCode::W, halfPi, 1.0f, 0.0f},   {KeyCode::S, halfPi, -1.0f, 0.0f},
        {KeyCode::D, 0.0f, 1.0f, 0.0f},     {KeyCode::D, halfPi, 0.0f, -1.0f},  {KeyCode::A, 0.0f, -1.0f, 0.0f},
        {KeyCode::W, glm::pi<float>(), 0.0f, -1.0f},
    };
    for (const auto& c : cases) {
        // Each row gets its own input system and reader, since a key left down by the row before
        // would add to the stick.
        kavo::core::InputSystem fresh;
        fresh.PushMap(MakeGameInputMap());
        fresh.SetKeyDown(c.key, true);
        fresh.UpdateActions();
        fresh.UpdateAxes();
        LocalInputReader r;
        const InputCommand command = r.Read(fresh, c.yaw, false);
        // The sine and cosine of a rounded pi are not exactly 0 or 1, hence the tolerance. The aim
        // is the yaw passed through unchanged, so it is compared exactly.
        EXPECT_NEAR(command.moveX, c.moveX, 1e-6f) << static_cast<int>(c.key) << " yaw " << c.yaw;
        EXPECT_NEAR(command.moveZ, c.moveZ, 1e-6f) << static_cast<int>(c.key) << " yaw " << c.yaw;
        EXPECT_EQ(command.aim, c.yaw);
    }
}

TEST_F(LocalInputTest, AHeldButtonActsOnTheStepItGoesDownOnly) {
    input.SetKeyDown(KeyCode::Space, true);
    input.SetKeyDown(KeyCode::LeftShift, true);
    Frame();
    // This Read uses up the press. Nothing updates the input system before the next Read, so it is
    // the reader's own memory that keeps a second fixed step from jumping again.
    const InputCommand first = reader.Read(input, 0.0f, true);
    EXPECT_TRUE(first.jump);
    EXPECT_TRUE(first.dash);
    // A second fixed step in the same frame, then a later frame, still held.
    EXPECT_FALSE(reader.Read(input, 0.0f, true).jump);
    NextFrame();
    const InputCommand held = reader.Read(input, 0.0f, true);
    EXPECT_FALSE(held.jump);
    EXPECT_FALSE(held.dash);
    // Released and pressed again: a new jump.
    input.SetKeyDown(KeyCode::Space, false);
    // The release gets a frame and a Read of its own, so the next press starts from a button that
    // was seen up.
    NextFrame();
    EXPECT_FALSE(reader.Read(input, 0.0f, true).jump);
    input.SetKeyDown(KeyCode::Space, true);
    NextFrame();
    EXPECT_TRUE(reader.Read(input, 0.0f, true).jump);
}

TEST_F(LocalInputTest, ThePulseFiresOnlyWithTheMouseCapturedAndNotOnTheCapturingClick) {
    input.SetMouseButtonDown(MouseButton::Left, true);
    Frame();
    // The last argument says whether the mouse is captured. While it is false, a button that is
    // down gives no pulse.
    EXPECT_FALSE(reader.Read(input, 0.0f, false).pulse);
    // The click that captured the mouse is still down: no pulse.
    reader.HoldPulse();
    // HoldPulse makes the reader treat the button as already held, so this press stays silent even
    // though the mouse now counts as captured.
    EXPECT_FALSE(reader.Read(input, 0.0f, true).pulse);
    input.SetMouseButtonDown(MouseButton::Left, false);
    NextFrame();
    // Reading the released button ends the hold. The press after it fires.
    EXPECT_FALSE(reader.Read(input, 0.0f, true).pulse);
    input.SetMouseButtonDown(MouseButton::Left, true);
    NextFrame();
    EXPECT_TRUE(reader.Read(input, 0.0f, true).pulse);
}

TEST(ConsoleTakesKeyboard, OnlyWhileTheConsoleIsTheTopScreen) {
    // No screen manager and a manager without screens both leave the keyboard to the game.
    EXPECT_FALSE(ConsoleTakesKeyboard(nullptr));
    kavo::screens::ScreenManager screens;
    EXPECT_FALSE(ConsoleTakesKeyboard(&screens));
    screens.RegisterScreen(std::make_unique<kavo::screens::HUDScreen>());
    screens.RegisterScreen(std::make_unique<kavo::screens::DevConsoleScreen>("Shipping"));
    screens.PushScreen(kavo::screens::kHudScreenId);
    EXPECT_FALSE(ConsoleTakesKeyboard(&screens));
    screens.PushScreen(kavo::screens::kDevConsoleScreenId);
    EXPECT_TRUE(ConsoleTakesKeyboard(&screens));
    // The HUD is on top again, so the answer follows the current top screen and not whether the
    // console was ever opened.
    screens.PopScreen();
    EXPECT_FALSE(ConsoleTakesKeyboard(&screens));
}

}  // namespace
}  // namespace orlith
