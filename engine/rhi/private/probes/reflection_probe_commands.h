#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The seven r.reflection.probe* commands in registrar-table order.
[[nodiscard]] std::vector<Renderer::Command> MakeReflectionProbeCommands();

}  // namespace kavo::rhi
