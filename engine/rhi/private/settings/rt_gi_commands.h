#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// r.rt.gi, r.rt.gi.maxdist and r.rt.gi.denoise.
[[nodiscard]] std::vector<Renderer::Command> MakeRTGICommands();

}  // namespace kavo::rhi
