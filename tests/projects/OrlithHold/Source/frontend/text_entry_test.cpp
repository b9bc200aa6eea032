#include "projects/OrlithHold/Source/frontend/text_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace orlith {
namespace {

TEST(TextEntry, EachFieldTakesItsCharactersUpToItsLimit) {
    const std::string sixteen(16, 'n');
    const std::string sixtyFour(64, 's');
    const struct {
        EditField field;
        std::string before;
        std::string typed;
        std::string after;
    } cases[] = {
        {EditField::Name, "", "Ada Lo-v.e_1", "Ada Lo-v.e_1"},
        {EditField::Name, "Ad", "a/b:c!", "Adabc"},  // a slash, a colon and a mark are refused
        {EditField::Name, sixteen, "x", sixteen},    // a 17th character is refused
        {EditField::Name, "", "\xC3\xA9", ""},       // bytes of non-ASCII characters never pass
        {EditField::Server, "", "host-1.example:27020", "host-1.example:27020"},
        {EditField::Server, "", "a b_c/d", "abcd"},  // no space, underscore or slash in an address
        {EditField::Server, sixtyFour.substr(1), "xy", sixtyFour.substr(1) + "x"},
        {EditField::None, "kept", "typed", "kept"},
    };
    for (const auto& c : cases) {
        std::string text = c.before;
        AppendTypedText(c.field, text, c.typed);
        EXPECT_EQ(text, c.after) << c.typed;
    }
}

TEST(TextEntry, EachBackspaceRemovesOneCharacterWhileAnyIsLeft) {
    const struct {
        std::string before;
        std::int32_t presses;
        std::string after;
    } cases[] = {{"abc", 1, "ab"}, {"abc", 2, "a"}, {"abc", 5, ""}, {"", 1, ""}, {"abc", 0, "abc"}};
    for (const auto& c : cases) {
        std::string text = c.before;
        ApplyBackspaces(text, c.presses);
        EXPECT_EQ(text, c.after) << c.before << " " << c.presses;
    }
}

}  // namespace
}  // namespace orlith
