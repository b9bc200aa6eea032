#pragma once

#include <glm/vec2.hpp>

namespace kavo::ui {

/// Width and height of the virtual canvas the screens lay out on.
inline constexpr float kCanvasWidth = 1920.0f;
inline constexpr float kCanvasHeight = 1080.0f;

/// How window pixels map onto the 1920x1080 canvas shown centred at 16:9:
/// canvas = (pixel - offset) * scale.
struct CanvasLetterbox {
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float offsetX = 0.0f;  // window pixels left of the shown canvas
    float offsetY = 0.0f;  // window pixels above it

    /// A window point (pixels) mapped onto the canvas.
    [[nodiscard]] glm::vec2 ToCanvas(float x, float y) const { return {(x - offsetX) * scaleX, (y - offsetY) * scaleY}; }
};

/// The letterbox of a window of w x h pixels; identity when either is 0 or less.
[[nodiscard]] CanvasLetterbox ComputeCanvasLetterbox(float w, float h);

}  // namespace kavo::ui
