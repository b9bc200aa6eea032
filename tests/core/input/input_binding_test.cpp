/*
 * Checks how binding text is turned into an InputBinding, using one table of texts that must parse
 * and one of texts that must be refused. Parsed bindings are compared with the expected source and
 * numeric code, and refused texts must give an empty optional. The cases share no state, so a row
 * can be added to either table on its own.
 */
#include "engine/core/input/input_binding.h"

#include <gtest/gtest.h>

#include <string>

namespace kavo::core {
namespace {

TEST(InputBindingTest, ParsesEachFormIgnoringCaseAndSpace) {
    struct Case {
        std::string text;
        InputSource source;
        int code;  // key code, mouse button, pad button or pad axis by source
        bool isAxis;
    };
    const Case cases[] = {
        {"  pad:a \t", InputSource::Gamepad, 0, false},
        {"Pad:Start", InputSource::Gamepad, 7, false},
        {"PAD:dpadright", InputSource::Gamepad, 14, false},
        {"Mouse:Left", InputSource::MouseButton, 0, false},
        {"mouse:button5", InputSource::MouseButton, 4, false},
        {"PadAxis:LeftTrigger", InputSource::Gamepad, 4, true},
        {"padaxis:righty", InputSource::Gamepad, 3, true},
        {"w", InputSource::Key, 23, false},
        {"\nGrave\r", InputSource::Key, 80, false},
        {"numpaddecimal", InputSource::Key, 96, false},
    };
    for (const Case& c : cases) {
        const auto binding = ParseInputBinding(c.text, 2.5f);
        // Reading an empty optional is undefined, so a text that fails to parse ends the test
        // here.
        ASSERT_TRUE(binding.has_value()) << c.text;
        EXPECT_EQ(binding->source, c.source) << c.text;
        EXPECT_FLOAT_EQ(binding->scale, 2.5f);
        EXPECT_FALSE(binding->needsShift || binding->needsCtrl || binding->needsAlt);
        switch (c.source) {
            case InputSource::Key:
                EXPECT_EQ(static_cast<int>(binding->key), c.code) << c.text;
                break;
            case InputSource::MouseButton:
                EXPECT_EQ(static_cast<int>(binding->mouseButton), c.code);
                break;
            case InputSource::Gamepad:
                if (c.isAxis) {
                    EXPECT_EQ(static_cast<int>(binding->gamepadAxis), c.code) << c.text;
                    // Buttons and axes share the Gamepad source, so the field the text does not
                    // name must keep its default.
                    EXPECT_EQ(binding->gamepadButton, GamepadButton::A);
                } else {
                    EXPECT_EQ(static_cast<int>(binding->gamepadButton), c.code) << c.text;
                    EXPECT_EQ(binding->gamepadAxis, GamepadAxis::LeftX);
                }
                break;
        }
    }
}

// Only the ends of the whole text are trimmed: "  pad:a \t" parses but "Pad: A" does not. The list
// holds std::string so that W followed by a zero byte keeps its length of 2 instead of passing as
// a plain W.
TEST(InputBindingTest, MalformedTextsGiveNothing) {
    // Binding texts come from project files: none of these may bind or crash.
    const std::string texts[] = {
        "",
        "   \t\n",
        "Unknown",
        "unknown",
        "Pad:",
        "Pad:Q",
        "Pad: A",
        "Pad:W",
        "PadAxis:",
        "PadAxis:A",
        "PadAxis:LeftXX",
        "Mouse:",
        "Mouse:Button6",
        "Mouse:W",
        "Shift+W",
        "WW",
        "Mouse",
        "Pad",
        ":",
        std::string("W\0", 2),
        std::string(10000, 'A'),
        "\xff\xfe",
        "Pad:Left Bumper",
    };
    for (const std::string& text : texts) {
        EXPECT_FALSE(ParseInputBinding(text).has_value()) << "'" << text << "'";
    }
}

}  // namespace
}  // namespace kavo::core
