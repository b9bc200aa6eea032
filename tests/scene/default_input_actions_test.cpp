/*
 * Checks the default input map from two sides: a literal table fixes names, kinds, sources and
 * scales in order, and a pass through core::ParseInputBinding proves that each source text means
 * something to the engine. Each test calls MakeDefaultInputActions itself, so none depends on what
 * another did with its list.
 */
#include "engine/scene/default_input_actions.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/input/input_binding.h"

namespace kavo::scene {
namespace {

TEST(DefaultInputActionsTest, TwentyOneBindingsInOrder) {
    struct Row {
        const char* name;
        bool axis;
        const char* source;
        float scale;
    };
    const Row expected[] = {
        {"MoveForward", true, "W", 1.0f},
        {"MoveForward", true, "S", -1.0f},
        {"MoveForward", true, "Up", 1.0f},
        {"MoveForward", true, "Down", -1.0f},
        {"MoveForward", true, "PadAxis:LeftY", -1.0f},
        {"MoveRight", true, "D", 1.0f},
        {"MoveRight", true, "A", -1.0f},
        {"MoveRight", true, "Right", 1.0f},
        {"MoveRight", true, "Left", -1.0f},
        {"MoveRight", true, "PadAxis:LeftX", 1.0f},
        {"LookX", true, "PadAxis:RightX", 1.0f},
        {"LookY", true, "PadAxis:RightY", 1.0f},
        {"Jump", false, "Space", 1.0f},
        {"Jump", false, "Pad:A", 1.0f},
        {"Fire", false, "Mouse:Left", 1.0f},
        {"Fire", false, "Pad:RightBumper", 1.0f},
        {"Interact", false, "E", 1.0f},
        {"Interact", false, "Pad:X", 1.0f},
        {"Sprint", false, "LeftShift", 1.0f},
        {"Pause", false, "Escape", 1.0f},
        {"Pause", false, "Pad:Start", 1.0f},
    };
    const std::vector<ProjectInputBinding> bindings = MakeDefaultInputActions();
    // The assertion has to stop the test on a length mismatch, because the loop below indexes
    // expected with positions taken from bindings.
    ASSERT_EQ(bindings.size(), std::size(expected));
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bindings[i].name, expected[i].name);
        EXPECT_EQ(bindings[i].axis, expected[i].axis);
        EXPECT_EQ(bindings[i].source, expected[i].source);
        EXPECT_EQ(bindings[i].scale, expected[i].scale);
    }
}

// The engine turns these texts into bindings with the core parser; every one
// must be a source it knows, or the default map would silently lose inputs.
TEST(DefaultInputActionsTest, EverySourceParsesWithItsScale) {
    for (const ProjectInputBinding& b : MakeDefaultInputActions()) {
        SCOPED_TRACE(b.source);
        const std::optional<core::InputBinding> parsed = core::ParseInputBinding(b.source, b.scale);
        // Stops at the first source that does not parse, since the lines below dereference the
        // optional.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->scale, b.scale);
        // A gamepad source on an axis action has to be a stick axis. rfind with position 0 tests
        // the prefix only: it gives 0 for "PadAxis:LeftX" and npos for "Pad:A".
        if (parsed->source == core::InputSource::Gamepad && b.axis) {
            EXPECT_EQ(b.source.rfind("PadAxis:", 0), 0u) << "pad button bound to an axis";
        }
    }
}

TEST(DefaultInputActionsTest, EachCallBuildsAFreshList) {
    std::vector<ProjectInputBinding> first = MakeDefaultInputActions();
    first.clear();
    EXPECT_EQ(MakeDefaultInputActions().size(), 21u);
}

}  // namespace
}  // namespace kavo::scene
