#include "engine/rhi/font.h"

#include <gtest/gtest.h>

#include <vector>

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
