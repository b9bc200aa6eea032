#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The five r.rt.ao* and r.rt.shadows* commands in registrar-table order.
[[nodiscard]] std::vector<Renderer::Command> MakeRTVisibilityCommands();

}  // namespace kavo::rhi
