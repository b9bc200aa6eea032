#include "engine/rhi/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <stb/stb_truetype.h>

#include "engine/rhi/fonts/embedded_ui_font.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

using rhi::Font;

std::vector<std::uint8_t> EmbeddedFont() {
    const auto bytes = rhi::GetEmbeddedUIFont();
    return {bytes.begin(), bytes.end()};
}

// The compiled-in font baked once at 32 pixels into 256 texels.
const Font& Baked() {
    static const Font font = [] {
        Font f;
        const auto bytes = EmbeddedFont();
        EXPECT_TRUE(f.LoadFromMemory(bytes.data(), bytes.size(), 32.0f, 256));
        return f;
    }();
    return font;
}

TEST(Font, GlyphIndexUsesTheUnsignedByte) {
    EXPECT_EQ(rhi::GlyphIndexOf(' '), 0);
    EXPECT_EQ(rhi::GlyphIndexOf('A'), 33);
    EXPECT_EQ(rhi::GlyphIndexOf('~'), 94);
    for (const int byte : {0, 9, 10, 31, 127, 128, 200, 255}) {
        EXPECT_EQ(rhi::GlyphIndexOf(static_cast<char>(byte)), 0) << byte;
    }
}

TEST(Font, NewFontIsEmpty) {
    const Font font;
    EXPECT_FALSE(font.loaded);
    EXPECT_TRUE(font.atlas.empty());
    EXPECT_EQ(font.atlasSize, 0);
    EXPECT_EQ(font.glyphs[40].xAdvance, 0.0f);
    EXPECT_EQ(font.MeasureText("abc", 16.0f), glm::vec2(0.0f, 0.0f));
}

TEST(Font, BakesTheEmbeddedFontWithStableMetrics) {
    LogCapture logs;
    Font font;
    const auto bytes = EmbeddedFont();
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size(), 32.0f, 256));
    EXPECT_TRUE(font.loaded);
    EXPECT_EQ(font.atlasSize, 256);
    EXPECT_EQ(font.atlas.size(), 256u * 256u);
    EXPECT_EQ(font.pixelHeight, 32.0f);
    EXPECT_FLOAT_EQ(font.ascent, 25.6150246f);
    EXPECT_FLOAT_EQ(font.lineHeight, 32.0f);
    EXPECT_FLOAT_EQ(font.glyphs[rhi::GlyphIndexOf('H')].xAdvance, 19.5680752f);
    EXPECT_FLOAT_EQ(font.glyphs[rhi::GlyphIndexOf('H')].width, 16.0f);
    EXPECT_FLOAT_EQ(font.glyphs[rhi::GlyphIndexOf('H')].height, 20.0f);
    EXPECT_FLOAT_EQ(font.glyphs[rhi::GlyphIndexOf('H')].yOffset, -20.0f);
    EXPECT_EQ(font.glyphs[0].width, 0.0f);  // the space has nothing to draw
    EXPECT_TRUE(logs.Has("Font loaded: 32px, atlas 256x256, 163 rows baked"));

    // The white block sits in the bottom-right corner whatever the glyphs reached.
    EXPECT_FLOAT_EQ(font.whiteU, 254.5f / 256.0f);
    EXPECT_FLOAT_EQ(font.whiteV, 254.5f / 256.0f);
    for (const auto& [x, y] : {std::pair{254, 254}, {255, 254}, {254, 255}, {255, 255}}) {
        EXPECT_EQ(font.atlas[static_cast<std::size_t>(y) * 256 + x], 255);
    }
    for (const rhi::FontGlyph& g : font.glyphs) {
        EXPECT_LE(g.uMax, 1.0f);
        EXPECT_LE(g.vMax, 1.0f);
        EXPECT_FLOAT_EQ(g.uMax - g.uMin, g.width / 256.0f);
    }
}

TEST(Font, MeasureText) {
    const Font& font = Baked();
    ASSERT_TRUE(font.loaded);
    const float space = font.glyphs[0].xAdvance;
    EXPECT_EQ(font.MeasureText("", 16.0f), glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(font.MeasureText("Hello, world", 32.0f), glm::vec2(147.906113f, font.lineHeight));
    EXPECT_EQ(font.MeasureText("Hello, world", 16.0f), font.MeasureText("Hello, world", 32.0f) * 0.5f);
    // Two characters, a newline, one more: the last line's width, two lines high.
    const glm::vec2 twoLines = font.MeasureText("ab\nc", 32.0f);
    EXPECT_EQ(twoLines.x, font.glyphs[rhi::GlyphIndexOf('c')].xAdvance);
    EXPECT_EQ(twoLines.y, 2.0f * font.lineHeight);
    // Bytes outside 32..126 measure as the space.
    for (const char c : {'\x80', '\xff', '\x7f', '\t', '\x01'}) {
        EXPECT_EQ(font.MeasureText(std::string(1, c), 32.0f).x, space) << static_cast<int>(c);
    }
}

// Every bake's glyph box in the atlas: main bake first, then the smaller ones.
struct AtlasBox {
    float height;  // the bake's pixel height
    int glyph;     // index into the glyph table
    int x0, y0, x1, y1;
};

std::vector<AtlasBox> AtlasBoxes(const Font& font) {
    std::vector<AtlasBox> boxes;
    const auto side = static_cast<float>(font.atlasSize);
    auto add = [&](float height, const std::array<rhi::FontGlyph, rhi::kFontGlyphCount>& glyphs) {
        for (int i = 0; i < rhi::kFontGlyphCount; ++i) {
            const rhi::FontGlyph& g = glyphs[static_cast<std::size_t>(i)];
            if (g.width > 0.0f && g.height > 0.0f) {
                boxes.push_back({height, i, static_cast<int>(std::lround(g.uMin * side)),
                                 static_cast<int>(std::lround(g.vMin * side)),
                                 static_cast<int>(std::lround(g.uMax * side)),
                                 static_cast<int>(std::lround(g.vMax * side))});
            }
        }
    };
    add(font.pixelHeight, font.glyphs);
    for (const rhi::FontBake& bake : font.smallerBakes) {
        add(bake.pixelHeight, bake.glyphs);
    }
    return boxes;
}

// Small text has glyphs rasterised near its drawn size: a ladder of smaller
// bakes in the rows the main bake leaves, each glyph's texels exactly what
// the rasteriser makes of it at that height, no two boxes sharing a texel.
TEST(Font, SmallerBakesHoldTheGlyphsRasterisedAtTheirHeights) {
    Font font;
    const auto bytes = EmbeddedFont();
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size(), 64.0f, 1024));
    std::vector<float> heights;
    for (const rhi::FontBake& bake : font.smallerBakes) {
        heights.push_back(bake.pixelHeight);
    }
    // Whole pixels up to 24, then steps of 15 % short of the main bake.
    std::vector<float> ladder = {56.0f, 48.0f, 42.0f, 37.0f, 32.0f, 28.0f};
    for (int h = 24; h >= 7; --h) {
        ladder.push_back(static_cast<float>(h));
    }
    EXPECT_EQ(heights, ladder);

    stbtt_fontinfo info{};
    ASSERT_NE(stbtt_InitFont(&info, bytes.data(), 0), 0);
    const std::vector<AtlasBox> boxes = AtlasBoxes(font);
    std::vector<std::uint8_t> owner(font.atlas.size(), 0);
    for (const AtlasBox& box : boxes) {
        SCOPED_TRACE(::testing::Message() << box.height << "px glyph " << box.glyph);
        ASSERT_GE(box.x0, 0);
        ASSERT_LE(box.x1, font.atlasSize);
        ASSERT_LE(box.y1, font.atlasSize - 2);  // clear of the white block's rows
        if (box.height != font.pixelHeight) {
            EXPECT_GE(box.y0, 168);  // below the main bake's rows
        }
        const int w = box.x1 - box.x0;
        const int h = box.y1 - box.y0;
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(w * h));
        const float scale = stbtt_ScaleForPixelHeight(&info, box.height);
        stbtt_MakeCodepointBitmap(&info, expected.data(), w, h, w, scale, scale, rhi::kFirstFontChar + box.glyph);
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t texel = static_cast<std::size_t>(box.y0 + y) * 1024u + static_cast<std::size_t>(box.x0 + x);
                wrong += font.atlas[texel] != expected[static_cast<std::size_t>(y * w + x)] ? 1 : 0;
                wrong += owner[texel]++ != 0 ? 1 : 0;  // a texel of two glyphs
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // Layout stays the main bake's: a smaller bake only changes the texels.
    EXPECT_EQ(font.MeasureText("Hello", 16.0f), font.MeasureText("Hello", 64.0f) * 0.25f);
}

TEST(Font, ChoosesTheBakeNearestTheDrawnHeight) {
    Font font;
    const auto bytes = EmbeddedFont();
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size(), 64.0f, 1024));
    const struct {
        float drawn;
        float bake;
    } cases[] = {
        {64.0f, 64.0f},  {200.0f, 64.0f}, {60.0f, 64.0f},  // magnified or nearest: the main bake
        {56.0f, 56.0f},  {40.0f, 42.0f},  {26.0f, 28.0f},  {24.0f, 24.0f},
        {10.6667f, 11.0f},  // a 16-unit line in a 1280x720 window
        {9.3333f, 9.0f},    // a 14-unit button label there
        {3.0f, 7.0f},    {0.0f, 64.0f},   {-5.0f, 64.0f},  {std::nanf(""), 64.0f}, {INFINITY, 64.0f},
    };
    for (const auto& c : cases) {
        const rhi::FontBakeChoice choice = font.ChooseBake(c.drawn);
        EXPECT_EQ(choice.pixelHeight, c.bake) << c.drawn;
        ASSERT_NE(choice.glyphs, nullptr);
        EXPECT_EQ(choice.glyphs == &font.glyphs, c.bake == 64.0f) << c.drawn;
    }
}

// When rows run short the smallest bakes are kept and the first one that
// does not fit leaves no stray texels behind.
TEST(Font, SmallerBakesThatDoNotFitAreLeftOut) {
    Font font;
    const auto bytes = EmbeddedFont();
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size(), 32.0f, 256));
    std::vector<float> heights;
    for (const rhi::FontBake& bake : font.smallerBakes) {
        heights.push_back(bake.pixelHeight);
    }
    EXPECT_EQ(heights, (std::vector<float>{10.0f, 9.0f, 8.0f, 7.0f}));
    int lowest = 0;
    for (const AtlasBox& box : AtlasBoxes(font)) {
        lowest = std::max(lowest, box.y1);
    }
    for (std::size_t texel = static_cast<std::size_t>(lowest + 1) * 256u; texel < 254u * 256u; ++texel) {
        ASSERT_EQ(font.atlas[texel], 0) << "row " << texel / 256u;
    }
    // Text drawn larger than the largest of them samples the main bake.
    EXPECT_EQ(font.ChooseBake(20.0f).pixelHeight, 32.0f);
    EXPECT_EQ(font.ChooseBake(11.0f).pixelHeight, 10.0f);
}

TEST(Font, AtlasTooSmallReportsTheBakeResult) {
    LogCapture logs;
    Font font;
    const auto bytes = EmbeddedFont();
    EXPECT_FALSE(font.LoadFromMemory(bytes.data(), bytes.size(), 32.0f, 64));
    EXPECT_FALSE(font.loaded);
    EXPECT_TRUE(font.atlas.empty());
    EXPECT_EQ(font.atlasSize, 64);
    EXPECT_TRUE(logs.Has("Font: stbtt_BakeFontBitmap failed (result=-10)"));
}

TEST(Font, RejectsBadInputWithOneErrorLine) {
    const auto good = EmbeddedFont();
    std::vector<std::uint8_t> badOffset = good;
    // First table record's offset pushed past the end.
    badOffset[12 + 8] = 0x7F;
    std::vector<std::uint8_t> garbage(4096);
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        float size;
        int atlas;
    };
    const Case cases[] = {
        {"empty", {}, 32.0f, 256},
        {"short", {0x00, 0x01, 0x00, 0x00}, 32.0f, 256},
        {"truncated", {good.begin(), good.begin() + 2000}, 32.0f, 256},
        {"table offset", badOffset, 32.0f, 256},
        {"garbage", garbage, 32.0f, 256},
        {"zero bake size", good, 0.0f, 256},
        {"negative atlas", good, 32.0f, -5},
    };
    for (const Case& c : cases) {
        LogCapture logs;
        Font font;
        EXPECT_FALSE(font.LoadFromMemory(c.bytes.data(), c.bytes.size(), c.size, c.atlas)) << c.name;
        EXPECT_FALSE(font.loaded) << c.name;
        std::size_t errors = 0;
        for (const auto& line : logs.Lines()) {
            errors += line.level == core::LogLevel::Error ? 1 : 0;
        }
        EXPECT_EQ(errors, 1u) << c.name;
    }
}

TEST(Font, LoadsFromAFile) {
    TempDir dir;
    const auto bytes = EmbeddedFont();
    const std::string path = dir / "ui.otf";
    WriteTestFile(path, std::string(bytes.begin(), bytes.end()));
    Font font;
    ASSERT_TRUE(font.LoadFromFile(path, 32.0f, 256));
    EXPECT_EQ(font.MeasureText("Hello, world", 32.0f), Baked().MeasureText("Hello, world", 32.0f));

    LogCapture logs;
    Font missing;
    EXPECT_FALSE(missing.LoadFromFile((dir / "none.ttf"), 32.0f, 256));
    EXPECT_TRUE(logs.Has("Font: failed to open '" + (dir / "none.ttf") + "'"));
}

}  // namespace
}  // namespace kavo::test
