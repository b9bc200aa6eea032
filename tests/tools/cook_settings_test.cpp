/*
 * Checks how a list of texture formats becomes a bit mask, and the default settings.
 */
#include "engine/tools/cook_settings.h"

#include <gtest/gtest.h>

namespace kavo::tools {
namespace {

TEST(CookSettingsTest, TextureFormatListGrammar) {
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t mask;
    };
    // The bits are bc7 1, astc 2 and etc2 4, and keywords add up: 'all,none' stays 7, since none
    // clears nothing.
    const Case cases[] = {
        {"BC7 , astc", true, 3}, {"all,none", true, 7}, {"none,bc7", true, 1}, {"none", true, 0},      {"", true, 0},
        {"etc2,,", true, 4},     {"default", true, 3},  {"png", false, 99},    {"bc7,png", false, 99},
        {" ETC2 , b c7", true, 5},  // white space inside a keyword is removed too
        {"bc7;astc", false, 99},
    };
    for (const Case& c : cases) {
        // No list yields 99, so finding it afterwards proves that a refused list leaves the mask
        // untouched.
        std::uint32_t mask = 99;
        EXPECT_EQ(ParseCookTextureFormats(c.text, mask), c.ok) << c.text;
        EXPECT_EQ(mask, c.mask) << c.text;
    }
}

TEST(CookSettingsTest, Defaults) {
    const CookSettings s;
    EXPECT_EQ(s.textureFormats, 3u);
    EXPECT_EQ(s.cookTier, 1);
}

}  // namespace
}  // namespace kavo::tools
