#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The path tracer's r.* commands: r.pt, r.primary.mode, r.pt.bounces,
/// r.pt.adaptive, r.pt.adaptive.max, r.pt.sunsize, r.pt.envis.
[[nodiscard]] std::vector<Renderer::Command> MakePathTracerCommands();

}  // namespace kavo::rhi
