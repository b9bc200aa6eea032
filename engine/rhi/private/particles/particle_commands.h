#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The nine r.particles* commands, registered with the settings commands.
[[nodiscard]] std::vector<Renderer::Command> MakeParticleCommands();

}  // namespace kavo::rhi
