#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The point, spot, area and mesh-emitter light commands of the path tracer.
[[nodiscard]] std::vector<Renderer::Command> MakePathTracerLightCommands();

}  // namespace kavo::rhi
