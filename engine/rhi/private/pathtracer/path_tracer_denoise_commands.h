#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// r.pt.denoise, r.pt.denoise.variance and r.pt.denoise.firefly.
[[nodiscard]] std::vector<Renderer::Command> MakePathTracerDenoiseCommands();

}  // namespace kavo::rhi
