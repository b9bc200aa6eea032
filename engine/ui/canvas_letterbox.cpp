/*
 * Fits the largest centred 16:9 view into a w by h area and derives the view-to-canvas scales.
 */
#include "engine/ui/canvas_letterbox.h"

namespace kavo::ui {

CanvasLetterbox ComputeCanvasLetterbox(float w, float h) {
    CanvasLetterbox box;
    // The negated tests also catch NaN, which a plain <= 0 would let through.
    if (!(w > 0.0f) || !(h > 0.0f)) {
        return box;
    }
    constexpr float kAspect = 16.0f / 9.0f;
    const float aspect = w / h;
    float viewWidth = w;
    float viewHeight = h;
    if (aspect > kAspect) {
        // 2000 x 900 gives a 1600-wide view and offsetX 200.
        viewWidth = h * kAspect;
        box.offsetX = (w - viewWidth) / 2.0f;
    } else if (aspect < kAspect) {
        viewHeight = w / kAspect;
        box.offsetY = (h - viewHeight) / 2.0f;
    }
    box.scaleX = kCanvasWidth / viewWidth;
    box.scaleY = kCanvasHeight / viewHeight;
    return box;
}

}  // namespace kavo::ui
