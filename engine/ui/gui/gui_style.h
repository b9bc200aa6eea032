#pragma once

#include <array>
#include <cstddef>

#include <glm/vec4.hpp>

namespace kavo::ui {

/// Colour indices the Gui itself uses.
inline constexpr std::size_t kGuiColorTooltipEdge = 6;
inline constexpr std::size_t kGuiColorText = 7;
inline constexpr std::size_t kGuiColorPopupBackground = 30;  // tooltip and drag-label boxes

/// Size indices the Gui itself uses.
inline constexpr std::size_t kGuiSizeBoxRadius = 13;    // corner radius of tooltip and drag-label boxes
inline constexpr std::size_t kGuiSizeTooltipText = 15;  // tooltip text; height basis of the drag-label box
inline constexpr std::size_t kGuiSizeDragText = 16;     // drag-label text

/// The Gui's look: 63 colours (RGBA 0..1) and 19 size metrics (window
/// pixels). A default style is all white with the default metrics.
struct GuiStyle {
    static constexpr std::size_t kColorCount = 63;
    static constexpr std::size_t kSizeCount = 19;

    /// The default metrics with the Dark theme's colours.
    [[nodiscard]] static GuiStyle Dark();

    /// Multiplies every size by the scale (colours untouched); nothing for a
    /// scale of 0 or less or exactly 1.
    void ScaleAllSizes(float scale);

    std::array<glm::vec4, kColorCount> colors = MakeWhite();
    std::array<float, kSizeCount> sizes = {26, 32, 44, 26, 30, 5, 3, 7, 4, 8, 5, 14, 10, 3, 4, 17, 14, 20, 1};

private:
    static constexpr std::array<glm::vec4, kColorCount> MakeWhite() {
        std::array<glm::vec4, kColorCount> white{};
        for (glm::vec4& c : white) {
            c = glm::vec4(1.0f, 1.0f, 1.0f, 1.0f);
        }
        return white;
    }
};

}  // namespace kavo::ui
