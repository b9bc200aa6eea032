#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The seven r.rvt / lightmap commands in registration order.
[[nodiscard]] std::vector<Renderer::Command> MakeRVTCommands();

}  // namespace kavo::rhi
