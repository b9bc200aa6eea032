#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The four r.rt.reflections* and r.rt.refraction* commands.
[[nodiscard]] std::vector<Renderer::Command> MakeRTReflectionCommands();

}  // namespace kavo::rhi
