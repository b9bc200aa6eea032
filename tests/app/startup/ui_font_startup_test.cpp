#include "engine/app/startup/ui_font_startup.h"

#include <gtest/gtest.h>

#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"

namespace kavo::test {
namespace {

TEST(UIFontStartup, SizesFollowTheDisplayScale) {
    struct Case {
        float scale;
        bool headless;
        float bake;
        std::int32_t atlas;
    };
    const Case cases[] = {
        {1.0f, false, 64.0f, 1024}, {1.5f, false, 96.0f, 1024}, {2.0f, false, 128.0f, 2048},
        {2.0f, true, 64.0f, 1024},  {0.25f, false, 16.0f, 256}, {40.0f, false, 2560.0f, 4096},  // capped
        {0.0f, false, 64.0f, 1024},  // no usable scale reads as 1
    };
    for (const Case& c : cases) {
        const app::UIFontSizes sizes = app::ComputeUIFontSizes(c.scale, c.headless);
        EXPECT_FLOAT_EQ(sizes.bakeSize, c.bake) << c.scale;
        EXPECT_EQ(sizes.atlasSize, c.atlas) << c.scale;
    }
}

// Without a device the atlas cannot be uploaded, so every font fails after baking.
TEST(UIFontStartup, FallsBackThroughTheSystemFontsAndSaysSo) {
    const app::UIFontSizes sizes{1.0f, 16.0f, 256};
    {
        LogCapture logs;
        rhi::Renderer renderer;
        EXPECT_FALSE(app::LoadUIFont(renderer, sizes, false));
        EXPECT_TRUE(logs.Has("Bundled UI font failed to bake; trying system fonts"));
        EXPECT_TRUE(logs.Has("No font could be loaded; UI text will not render on this host"));
        EXPECT_EQ(renderer.GetFont(), nullptr);
    }
    {
        LogCapture logs;
        rhi::Renderer renderer;
        EXPECT_FALSE(app::LoadUIFont(renderer, sizes, true));
        EXPECT_FALSE(logs.Contains("Bundled UI font"));
        EXPECT_TRUE(logs.Contains("Font loaded: 16px"));  // DejaVu Sans baked before the upload failed
        EXPECT_TRUE(logs.Has("No font could be loaded; UI text will not render on this host"));
    }
}

}  // namespace
}  // namespace kavo::test
