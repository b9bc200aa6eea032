#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavo::rhi {
class Renderer;
}

namespace kavo::app {

/// How large the UI font is baked, from the display scale.
struct UIFontSizes {
    float scale = 1.0f;             // 1 when headless, else the window's display scale
    float bakeSize = 64.0f;         // pixels: scale x 64
    std::int32_t atlasSize = 1024;  // smallest power of two from 256 holding 95 glyph cells, at most 4096
};

/// The bake and atlas sizes for a display scale (headless ignores the scale).
[[nodiscard]] UIFontSizes ComputeUIFontSizes(float displayScale, bool headless);

/// The system fonts tried when the compiled-in font is skipped or fails, in order.
[[nodiscard]] const std::vector<std::string>& UISystemFontPaths();

/// Loads the UI font into the renderer: the compiled-in font unless
/// systemFont (--system-font), then the system fonts in order until one
/// loads. Logs each outcome; true when a font is loaded.
bool LoadUIFont(rhi::Renderer& renderer, const UIFontSizes& sizes, bool systemFont);

}  // namespace kavo::app
