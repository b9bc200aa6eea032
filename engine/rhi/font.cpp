#include "engine/rhi/font.h"

#include <algorithm>
#include <cmath>

#include <stb/stb_truetype.h>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"
#include "engine/rhi/private/text_ui/font_data_check.h"

namespace kavo::rhi {
namespace {

constexpr const char* kCategory = "Rendering";
// Keeps the atlas allocation sane (16384^2 bytes is 256 MiB).
constexpr int kMaxAtlasSize = 16384;
// Far above any real font file; a larger one is not read into memory.
constexpr std::uint64_t kMaxFontFileBytes = std::uint64_t{64} << 20;
// Heights of the smaller bakes: every whole pixel height from a few pixels
// (below which no glyph is legible anyway) up to 24, where a glyph drawn at
// its own height is the rasteriser's bitmap texel for pixel; above that,
// steps of 15 % up to the main bake, so every drawn size lies within a
// ratio of about 1.08 of some bake and bilinear sampling never steps over a
// stroke.
constexpr float kSmallestBake = 7.0f;
constexpr float kLargestWholePixelBake = 24.0f;
constexpr float kBakeStep = 1.15f;

std::vector<float> SmallerBakeHeights(float mainHeight) {
    std::vector<float> heights;  // ascending
    const float below = mainHeight / 1.08f;  // nearer than this the main bake serves
    float h = kSmallestBake;
    for (; h <= kLargestWholePixelBake && h < below; h += 1.0f) {
        heights.push_back(h);
    }
    for (h = kLargestWholePixelBake * kBakeStep; h < below; h *= kBakeStep) {
        heights.push_back(std::round(h));
    }
    return heights;
}

// Rows at the bottom kept clear of smaller bakes: the white block's.
constexpr int kWhiteRows = 2;

FontGlyph ToGlyph(const stbtt_bakedchar& b, float atlasSize, int firstRow) {
    FontGlyph g;
    g.uMin = static_cast<float>(b.x0) / atlasSize;
    g.vMin = static_cast<float>(b.y0 + firstRow) / atlasSize;
    g.uMax = static_cast<float>(b.x1) / atlasSize;
    g.vMax = static_cast<float>(b.y1 + firstRow) / atlasSize;
    g.xOffset = b.xoff;
    g.yOffset = b.yoff;
    g.width = static_cast<float>(b.x1 - b.x0);
    g.height = static_cast<float>(b.y1 - b.y0);
    g.xAdvance = b.xadvance;
    return g;
}

// Bakes the ladder of smaller heights into the atlas rows from firstFreeRow
// down, smallest first: when rows run short the largest smaller bakes are
// the ones left out, and text of those sizes samples the main bake or the
// largest bake that fitted.
std::vector<FontBake> BakeSmallerSizes(const std::uint8_t* data, float mainHeight, std::vector<std::uint8_t>& atlas,
                                       int atlasSize, int firstFreeRow) {
    const std::vector<float> heights = SmallerBakeHeights(mainHeight);
    std::vector<FontBake> bakes;
    const auto side = static_cast<std::size_t>(atlasSize);
    int row = firstFreeRow;
    for (auto it = heights.begin(); it != heights.end(); ++it) {
        const int rows = atlasSize - kWhiteRows - row;
        if (rows <= 0) {
            break;
        }
        std::uint8_t* region = atlas.data() + static_cast<std::size_t>(row) * side;
        std::array<stbtt_bakedchar, kFontGlyphCount> baked{};
        const int result = stbtt_BakeFontBitmap(data, 0, *it, region, atlasSize, rows, kFirstFontChar,
                                                kFontGlyphCount, baked.data());
        if (result <= 0) {
            // A bake that ran out of rows leaves the glyphs it managed behind.
            std::fill(region, region + static_cast<std::size_t>(rows) * side, std::uint8_t{0});
            break;
        }
        FontBake bake;
        bake.pixelHeight = *it;
        for (std::size_t i = 0; i < baked.size(); ++i) {
            bake.glyphs[i] = ToGlyph(baked[i], static_cast<float>(atlasSize), row);
        }
        bakes.push_back(bake);
        row += result;
    }
    std::reverse(bakes.begin(), bakes.end());
    return bakes;
}

}  // namespace

bool Font::LoadFromFile(const std::string& path, float bakeHeight, int requestedAtlasSize) {
    // System fonts are often links into a font package, so links are
    // followed; a pipe or an oversized file is refused before reading.
    const pal::BoundedRead read = pal::ReadFileBounded(path, kMaxFontFileBytes);
    if (read.status == pal::ReadStatus::Missing) {
        core::Log(core::LogLevel::Error, kCategory, "Font: failed to open '{}'", path);
        return false;
    }
    if (!read.Ok()) {
        core::Log(core::LogLevel::Error, kCategory, "Font: failed to read '{}': {}", path,
                  read.Reason(kMaxFontFileBytes));
        return false;
    }
    return LoadFromMemory(reinterpret_cast<const std::uint8_t*>(read.bytes.data()), read.bytes.size(), bakeHeight,
                          requestedAtlasSize);
}

bool Font::LoadFromMemory(const std::uint8_t* data, std::size_t size, float bakeHeight, int requestedAtlasSize) {
    if (!(bakeHeight > 0.0f) || !std::isfinite(bakeHeight) || requestedAtlasSize <= 0 ||
        requestedAtlasSize > kMaxAtlasSize) {
        core::Log(core::LogLevel::Error, kCategory, "Font: invalid bake size {} or atlas size {}", bakeHeight,
                  requestedAtlasSize);
        return false;
    }
    atlasSize = requestedAtlasSize;
    pixelHeight = bakeHeight;
    const auto side = static_cast<std::size_t>(atlasSize);
    atlas.assign(side * side, 0);

    // The reader trusts the font's own offsets: refuse anything that would
    // lead it outside the buffer before it sees a byte.
    const std::string problem = CheckFontData(data, size);
    if (!problem.empty()) {
        core::Log(core::LogLevel::Error, kCategory, "Font: malformed font data ({})", problem);
        atlas.clear();
        return false;
    }

    std::array<stbtt_bakedchar, kFontGlyphCount> baked{};
    const int result = stbtt_BakeFontBitmap(data, 0, pixelHeight, atlas.data(), atlasSize, atlasSize, kFirstFontChar,
                                            kFontGlyphCount, baked.data());
    if (result <= 0) {
        core::Log(core::LogLevel::Error, kCategory, "Font: stbtt_BakeFontBitmap failed (result={})", result);
        atlas.clear();
        return false;
    }
    stbtt_fontinfo info{};
    if (stbtt_InitFont(&info, data, 0) == 0) {
        core::Log(core::LogLevel::Error, kCategory, "Font: stbtt_InitFont failed");
        atlas.clear();
        return false;
    }
    int ascender = 0;
    int descender = 0;
    int lineGap = 0;
    stbtt_GetFontVMetrics(&info, &ascender, &descender, &lineGap);
    const float scale = ascender != descender ? pixelHeight / static_cast<float>(ascender - descender) : 0.0f;
    ascent = static_cast<float>(ascender) * scale;
    lineHeight = static_cast<float>(ascender - descender + lineGap) * scale;

    const auto fAtlas = static_cast<float>(atlasSize);
    for (std::size_t i = 0; i < baked.size(); ++i) {
        glyphs[i] = ToGlyph(baked[i], fAtlas, 0);
    }
    smallerBakes = BakeSmallerSizes(data, pixelHeight, atlas, atlasSize, result);

    // The white block sits in the bottom-right corner, over any glyph texels.
    if (atlasSize >= 2) {
        for (std::size_t row = side - 2; row < side; ++row) {
            atlas[row * side + side - 2] = 255;
            atlas[row * side + side - 1] = 255;
        }
    }
    loaded = true;
    whiteU = whiteV = (fAtlas - 2.0f + 0.5f) / fAtlas;
    core::Log(core::LogLevel::Info, kCategory, "Font loaded: {:.0f}px, atlas {}x{}, {} rows baked", pixelHeight,
              atlasSize, atlasSize, result);
    return true;
}

FontBakeChoice Font::ChooseBake(float drawnHeight) const {
    FontBakeChoice choice{pixelHeight, &glyphs};
    if (!(drawnHeight > 0.0f) || !std::isfinite(drawnHeight)) {
        return choice;
    }
    float best = std::abs(std::log(pixelHeight / drawnHeight));
    for (const FontBake& bake : smallerBakes) {
        const float distance = std::abs(std::log(bake.pixelHeight / drawnHeight));
        if (distance < best) {
            best = distance;
            choice = {bake.pixelHeight, &bake.glyphs};
        }
    }
    return choice;
}

glm::vec2 Font::MeasureText(const std::string& text, float size) const {
    if (!loaded || text.empty()) {
        return {0.0f, 0.0f};
    }
    const float scale = size / pixelHeight;
    float lines = 1.0f;
    float width = 0.0f;
    for (const char c : text) {
        if (c == '\n') {
            lines += 1.0f;
            width = 0.0f;
        } else {
            width += scale * GlyphOf(c).xAdvance;
        }
    }
    return {width, scale * lineHeight * lines};
}

}  // namespace kavo::rhi
