#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The eleven distance-field commands in registration order.
[[nodiscard]] std::vector<Renderer::Command> MakeDistanceFieldCommands();

}  // namespace kavo::rhi
