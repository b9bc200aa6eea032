#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// Height fog, aerial perspective and the sun commands (which pin the
/// sun direction until r.sun.reset).
[[nodiscard]] std::vector<Renderer::Command> MakeSunFogCommands();

}  // namespace kavo::rhi
