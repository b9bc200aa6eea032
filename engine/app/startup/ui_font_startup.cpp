/*
 * Sizes the UI font from the display scale, then loads it with those sizes. The sizes must be
 * computed first, since both the bundled font and the system fallbacks are baked with them.
 */
#include "engine/app/startup/ui_font_startup.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/rhi/fonts/embedded_ui_font.h"
#include "engine/rhi/renderer.h"

namespace kavo::app {

UIFontSizes ComputeUIFontSizes(float displayScale, bool headless) {
    UIFontSizes sizes;
    // Written as a negated comparison so that NaN falls back to 1 as well; infinity passes that
    // test and is caught by isfinite.
    sizes.scale = headless || !(displayScale > 0.0f) || !std::isfinite(displayScale) ? 1.0f : displayScale;
    sizes.bakeSize = sizes.scale * 64.0f;
    const auto cell = static_cast<std::int32_t>(sizes.bakeSize + 2.0f);
    std::int32_t atlas = 256;
    // 95 printable glyphs on a square grid of cells.
    const auto fits = [cell](std::int32_t size) {
        const std::int32_t perRow = size / cell;
        // Tests perRow first, so a cell wider than the atlas never divides by zero. At scale 1 a
        // cell is 66 pixels: 512 holds 7 per row, and 14 rows need 924, too many; 1024 holds 15
        // per row and needs 7 rows, 462 pixels.
        return perRow > 0 && cell * ((95 + perRow - 1) / perRow) <= size;
    };
    // Stops at 4096 even if the glyphs still do not fit.
    while (atlas < 4096 && !fits(atlas)) {
        atlas *= 2;
    }
    sizes.atlasSize = atlas;
    return sizes;
}

const std::vector<std::string>& UISystemFontPaths() {
    static const std::vector<std::string> kPaths = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    };
    return kPaths;
}

bool LoadUIFont(rhi::Renderer& renderer, const UIFontSizes& sizes, bool systemFont) {
    bool loaded = false;
    if (!systemFont) {
        const auto bytes = rhi::GetEmbeddedUIFont();
        loaded = renderer.LoadFontFromMemory(bytes.data(), bytes.size(), sizes.bakeSize, sizes.atlasSize);
        if (loaded) {
            core::Log(core::LogLevel::Info, "Rendering", "UI font: bundled {} ({} KB, {}px bake, {} atlas)",
                      rhi::GetEmbeddedUIFontName(), bytes.size() / 1024, static_cast<int>(sizes.bakeSize),
                      sizes.atlasSize);
        } else {
            core::Log(core::LogLevel::Warning, "Rendering", "Bundled UI font failed to bake; trying system fonts");
        }
    }
    for (const std::string& path : UISystemFontPaths()) {
        if (loaded) {
            break;
        }
        loaded = renderer.LoadFont(path, sizes.bakeSize, sizes.atlasSize);
    }
    if (!loaded) {
        core::Log(core::LogLevel::Warning, "Rendering",
                  "No font could be loaded; UI text will not render on this host");
    }
    return loaded;
}

}  // namespace kavo::app
