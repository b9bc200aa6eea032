#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The eleven commands SetupCullPipeline registers, in registration order:
/// r.cull, r.mdi, r.prerotate, r.sky, r.composite.easu, r.scene.lite,
/// r.wireframe, r.shadow.cascades, r.scene.skipslot, r.scene.draws, r.cullstats.
[[nodiscard]] std::vector<Renderer::Command> MakeCullCommands();

}  // namespace kavo::rhi
