#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The six r.ddgi* commands in registrar-table order.
[[nodiscard]] std::vector<Renderer::Command> MakeDDGICommands();

}  // namespace kavo::rhi
