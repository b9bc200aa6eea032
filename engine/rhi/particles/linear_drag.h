#pragma once

#include <algorithm>

namespace kavo::rhi {

/// The velocity factor of linear drag over one step: 1 - drag x dt, held at 0
/// so that a step longer than 1 / drag stops a particle instead of reversing
/// it and making it faster on every later step.
[[nodiscard]] inline float LinearDragFactor(float drag, float dt) {
    return std::max(0.0f, 1.0f - drag * dt);
}

}  // namespace kavo::rhi
