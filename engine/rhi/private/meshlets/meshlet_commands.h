#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The seven mesh-shader commands in registration order: r.meshshader_demo,
/// r.meshlet_demo, r.meshlet.colorize, r.pom, r.pom.shadow, r.clouds,
/// r.meshlet.static.
[[nodiscard]] std::vector<Renderer::Command> MakeMeshShaderCommands();

}  // namespace kavo::rhi
