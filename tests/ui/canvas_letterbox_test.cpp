/*
 * Checks how a window of w x h pixels is fitted onto a 1920x1080 canvas when the two shapes
 * differ, and that a window without a width or height gives the identity mapping.
 */
#include "engine/ui/canvas_letterbox.h"

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

TEST(CanvasLetterbox, MapsWindowPixelsOntoTheCanvas) {
    struct Case {
        float w, h;
        float scaleX, scaleY, offsetX, offsetY;
    };
    // The scale is canvas units per window pixel, 1920 / 960 = 2, and an offset is half the
    // surplus, (2560 - 1920) / 2 = 320.
    const Case cases[] = {
        {1920.0f, 1080.0f, 1.0f, 1.0f, 0.0f, 0.0f},
        {2560.0f, 1080.0f, 1.0f, 1.0f, 320.0f, 0.0f},  // pillars left and right
        {1920.0f, 1200.0f, 1.0f, 1.0f, 0.0f, 60.0f},   // bars above and below
        {960.0f, 540.0f, 2.0f, 2.0f, 0.0f, 0.0f},
        {0.0f, 720.0f, 1.0f, 1.0f, 0.0f, 0.0f},  // no size: identity
        {1280.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const ui::CanvasLetterbox box = ui::ComputeCanvasLetterbox(c.w, c.h);
        EXPECT_FLOAT_EQ(box.scaleX, c.scaleX) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(box.scaleY, c.scaleY) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(box.offsetX, c.offsetX) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(box.offsetY, c.offsetY) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace kavo::test
