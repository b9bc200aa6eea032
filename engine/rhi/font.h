#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

namespace kavo::rhi {

/// Placement of one baked character. Atlas coordinates are fractions of the
/// atlas size; pixel values are at the bake size.
struct FontGlyph {
    float uMin = 0.0f;
    float vMin = 0.0f;
    float uMax = 0.0f;
    float vMax = 0.0f;
    float xOffset = 0.0f;  // pen position to the box's left edge
    float yOffset = 0.0f;  // baseline to the box's top edge (negative above the baseline)
    float width = 0.0f;    // box size in pixels
    float height = 0.0f;
    float xAdvance = 0.0f;  // pen movement after the character
};

/// The printable ASCII characters a font holds: codes 32..126.
inline constexpr std::int32_t kFirstFontChar = 32;
inline constexpr std::int32_t kFontGlyphCount = 95;

/// Glyph index of one text byte: the unsigned byte minus 32 for 32..126, and
/// 0 (the space) for every other byte, so no byte reads outside the table.
[[nodiscard]] constexpr std::int32_t GlyphIndexOf(char c) {
    const auto byte = static_cast<std::int32_t>(static_cast<unsigned char>(c));
    const std::int32_t index = byte - kFirstFontChar;
    return index >= 0 && index < kFontGlyphCount ? index : 0;
}

/// One further rasterisation of a font's glyphs at a smaller pixel height,
/// packed into the same atlas below the main bake. Small text is drawn from
/// the bake nearest its drawn size, so its strokes are rasterised at that
/// size instead of being minified out of the large bake.
struct FontBake {
    float pixelHeight = 0.0f;                          // this bake's pixel height
    std::array<FontGlyph, kFontGlyphCount> glyphs{};  // atlas boxes and pixel values at pixelHeight
};

/// The glyph table and its pixel height chosen for one drawn size.
struct FontBakeChoice {
    float pixelHeight = 0.0f;
    const std::array<FontGlyph, kFontGlyphCount>* glyphs = nullptr;
};

/// One TrueType/OpenType font baked into a square single-channel coverage
/// atlas (printable ASCII at one pixel height), with its glyph records,
/// vertical metrics and a 2x2 white block in the bottom-right corner for
/// untextured shapes. Rows the main bake leaves free hold smaller bakes of
/// the same glyphs (a ladder of heights down to a few pixels) for drawing
/// small text; layout and measuring always use the main bake's metrics.
/// Keeps no reference to the font bytes after a load.
/// Created empty, loaded once, then only read. Main thread only.
class Font {
public:
    /// Reads the whole file (straight from the file system) and loads it as
    /// LoadFromMemory does. False with an error line when unreadable.
    [[nodiscard]] bool LoadFromFile(const std::string& path, float pixelHeight, int atlasSize);
    /// Bakes the font whose bytes start at data (font index 0). Malformed or
    /// truncated data, an atlas too small for the 95 characters and a bad bake
    /// size or atlas size give false with one error line.
    [[nodiscard]] bool LoadFromMemory(const std::uint8_t* data, std::size_t size, float pixelHeight, int atlasSize);
    /// Width and height of text drawn at size pixels: the width of the last
    /// line (no kerning), the height of every line. (0, 0) for empty text or
    /// an unloaded font.
    [[nodiscard]] glm::vec2 MeasureText(const std::string& text, float size) const;

    /// The glyph of a text byte (bytes outside 32..126 read as the space).
    [[nodiscard]] const FontGlyph& GlyphOf(char c) const { return glyphs[GlyphIndexOf(c)]; }
    /// The bake to sample for glyphs that cover drawnHeight output pixels:
    /// the main bake or a smaller one, whichever height is nearest by ratio.
    [[nodiscard]] FontBakeChoice ChooseBake(float drawnHeight) const;

    std::array<FontGlyph, kFontGlyphCount> glyphs{};  // code c at index c - 32
    std::vector<std::uint8_t> atlas;                  // atlasSize x atlasSize coverage bytes, rows from the top
    std::int32_t atlasSize = 0;                       // texels per side
    float pixelHeight = 0.0f;                         // bake size
    float lineHeight = 0.0f;                          // baseline to baseline, pixels at bake size
    float ascent = 0.0f;                              // ascender above the baseline, pixels at bake size
    float whiteU = 0.0f;                              // centre of the white block's first texel
    float whiteV = 0.0f;
    bool loaded = false;
    std::vector<FontBake> smallerBakes;  // descending pixel height, all below pixelHeight
};

}  // namespace kavo::rhi
