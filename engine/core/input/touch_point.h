#pragma once

#include <cstdint>

namespace kavo::core {

/// One finger currently on the screen, as the input system tracks it. The
/// primary finger drives the mouse when touch mouse emulation is on.
struct TouchPoint {
    std::int32_t fingerId = 0;
    float x = 0.0f;  // window pixels
    float y = 0.0f;
    float startX = 0.0f;
    float startY = 0.0f;
    double startTime = 0.0;  // milliseconds
    bool primary = false;
};

}  // namespace kavo::core
