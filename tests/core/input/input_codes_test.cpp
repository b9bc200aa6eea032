/*
 * Checks the lookups between scancodes, key codes and names. Sample rows pin the scancode table at
 * chosen points, and a count over a wide range then catches entries that are missing or extra.
 * Names are tested in both directions, with values past the end of the enums giving an empty name.
 */
#include "engine/core/input/input_codes.h"

#include <gtest/gtest.h>

namespace kavo::core {
namespace {

TEST(InputCodesTest, ScancodeTableMapsEveryListedKeyAndNothingElse) {
    struct Case {
        int scancode;
        KeyCode key;
    };
    // Rows sit at the ends of runs where an off-by-one would show: letters span 4 to 29, and Num0
    // follows Num9 at 39.
    const Case cases[] = {
        {4, KeyCode::A},           {26, KeyCode::W},           {29, KeyCode::Z},
        {30, KeyCode::Num1},       {38, KeyCode::Num9},        {39, KeyCode::Num0},
        {40, KeyCode::Enter},      {41, KeyCode::Escape},      {42, KeyCode::Backspace},
        {43, KeyCode::Tab},        {44, KeyCode::Space},       {53, KeyCode::Grave},
        {58, KeyCode::F1},         {69, KeyCode::F12},         {73, KeyCode::Insert},
        {74, KeyCode::Home},       {75, KeyCode::PageUp},      {76, KeyCode::Delete},
        {77, KeyCode::End},        {78, KeyCode::PageDown},    {79, KeyCode::Right},
        {80, KeyCode::Left},       {81, KeyCode::Down},        {82, KeyCode::Up},
        {224, KeyCode::LeftCtrl},  {225, KeyCode::LeftShift},  {226, KeyCode::LeftAlt},
        {228, KeyCode::RightCtrl}, {229, KeyCode::RightShift}, {230, KeyCode::RightAlt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyFromScancode(c.scancode), c.key) << c.scancode;
    }
    // The sum below is 70. An extra mapping, say for 227 between the left and right modifiers,
    // would make it 71 even though the rows above still pass.
    int mapped = 0;
    for (int scancode = -5; scancode < 600; ++scancode) {
        mapped += KeyFromScancode(scancode) != KeyCode::Unknown ? 1 : 0;
    }
    EXPECT_EQ(mapped, 26 + 10 + 5 + 1 + 12 + 10 + 6);      // letters, digits, editing, grave, F-keys, nav, modifiers
    EXPECT_EQ(static_cast<int>(KeyFromScancode(53)), 80);  // the console key
}

// A gap in the name table shows up as an empty name, and a duplicate name finds the wrong key on
// the way back.
TEST(InputCodesTest, NamesRoundTripAndOutOfRangeIsEmpty) {
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        const auto key = static_cast<KeyCode>(i);
        ASSERT_FALSE(KeyName(key).empty());
        EXPECT_EQ(FindKeyByName(KeyName(key)), key);
    }
    EXPECT_EQ(KeyName(KeyCode::NumPadDecimal), "NumPadDecimal");
    EXPECT_EQ(KeyName(static_cast<KeyCode>(102)), "");
    EXPECT_EQ(GamepadButtonName(GamepadButton::DPadRight), "DPadRight");
    EXPECT_EQ(GamepadButtonName(static_cast<GamepadButton>(15)), "");
    EXPECT_EQ(GamepadAxisName(GamepadAxis::RightTrigger), "RightTrigger");
    EXPECT_EQ(MouseButtonName(MouseButton::Button5), "Button5");
    EXPECT_EQ(FindGamepadButtonByName("leftbumper"), GamepadButton::LeftBumper);
    // The name lookup ignores case but does not trim, so spaces must be removed before it is
    // called.
    EXPECT_EQ(FindKeyByName("W "), std::nullopt);
}

}  // namespace
}  // namespace kavo::core
