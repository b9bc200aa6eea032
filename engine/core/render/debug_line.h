#pragma once

namespace kavo {

/// One line segment to draw for a frame: filled by game modules, cloth and
/// rope, drawn and emptied by the renderer.
struct DebugLine {
    float fromX = 0.0f, fromY = 0.0f, fromZ = 0.0f;
    float toX = 0.0f, toY = 0.0f, toZ = 0.0f;
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

}  // namespace kavo
