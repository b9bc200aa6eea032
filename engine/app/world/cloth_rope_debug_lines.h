#pragma once

#include <vector>

#include "engine/core/render/debug_line.h"

namespace kavo::physics {
class ClothSystem;
class RopeSystem;
}  // namespace kavo::physics

namespace kavo::app {

/// Appends the frame's lines of cloth and rope: every cloth particle to its
/// right and lower grid neighbours in (0.9, 0.9, 0.9, 0.8), every rope
/// segment in (0.8, 0.6, 0.2, 1). Either system may be null.
void AppendClothAndRopeLines(const physics::ClothSystem* cloth, const physics::RopeSystem* rope,
                             std::vector<DebugLine>& lines);

}  // namespace kavo::app
