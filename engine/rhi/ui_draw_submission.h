#pragma once

#include <vector>

#include "engine/core/render/draw_command.h"

namespace kavo::rhi {

/// One 2D draw list handed to the renderer for the current frame; drawn over
/// the finished frame by EndFrame in submission order, then dropped. The list
/// must stay alive and unchanged until EndFrame.
struct UIDrawSubmission {
    const std::vector<core::DrawCommand>* commands = nullptr;  // read-only; null or empty draws nothing
    /// True: laid out in window pixels. False: on the 1920x1080 virtual
    /// canvas, letterboxed to 16:9 into the viewport or the whole output.
    bool nativePixels = false;
    float x = 0.0f;  // viewport in output pixels; used when width and height exceed 1
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

}  // namespace kavo::rhi
