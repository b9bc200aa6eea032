#include "engine/ui/text_measure.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "engine/rhi/fonts/embedded_ui_font.h"
#include "engine/rhi/font.h"

namespace kavo::ui {
namespace {

constexpr float kFallbackAdvance = 0.55f;  // of the size, per byte
constexpr float kFallbackLineHeight = 1.25f;
constexpr std::string_view kEllipsis = "...";

// Only the glyph advances and line spacing are read; the bake size and atlas
// match the renderer's UI font, so the two agree to the pixel.
const rhi::Font* MeasureFont() {
    static const rhi::Font* const font = [] {
        static rhi::Font loaded;
        const auto bytes = rhi::GetEmbeddedUIFont();
        if (bytes.empty() || !loaded.LoadFromMemory(bytes.data(), bytes.size(), 64.0f, 1024)) {
            return static_cast<const rhi::Font*>(nullptr);
        }
        return static_cast<const rhi::Font*>(&loaded);
    }();
    return font;
}

float LineWidth(std::string_view line, float size) {
    const rhi::Font* font = MeasureFont();
    if (font == nullptr) {
        return kFallbackAdvance * size * static_cast<float>(line.size());
    }
    const float scale = size / font->pixelHeight;
    float width = 0.0f;
    for (const char c : line) {
        width += scale * font->GlyphOf(c).xAdvance;
    }
    return width;
}

}  // namespace

float MeasureTextWidth(std::string_view text, float size) {
    float widest = 0.0f;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        widest = std::max(widest, LineWidth(text.substr(start, end - start), size));
        start = end + 1;
    }
    return widest;
}

float MeasureTextHeight(std::string_view text, float size) {
    const auto lines = static_cast<float>(std::count(text.begin(), text.end(), '\n') + 1);
    const rhi::Font* font = MeasureFont();
    const float lineHeight = font != nullptr ? size * font->lineHeight / font->pixelHeight : kFallbackLineHeight * size;
    return lines * lineHeight;
}

std::string FitTail(std::string_view text, float size, float width) {
    if (LineWidth(text, size) <= width) {
        return std::string(text);
    }
    const float room = width - LineWidth(kEllipsis, size);
    std::size_t first = text.size();
    // Grows the tail one byte at a time from the end while it still fits.
    while (first > 0 && LineWidth(text.substr(first - 1), size) <= room) {
        --first;
    }
    while (first < text.size() && (static_cast<unsigned char>(text[first]) & 0xC0u) == 0x80u) {
        ++first;
    }
    return std::string(kEllipsis) + std::string(text.substr(first));
}

}  // namespace kavo::ui
