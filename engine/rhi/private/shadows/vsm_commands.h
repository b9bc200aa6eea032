#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// r.vsm, r.vsm.debug, r.vsm.stats, r.vsm.sparse.maxtiles,
/// r.vsm.sparse.maxdist and r.vsm.sparse.maxpages.
[[nodiscard]] std::vector<Renderer::Command> MakeVirtualShadowCommands();

}  // namespace kavo::rhi
