#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The emissive, transmission and index-of-refraction material overrides.
[[nodiscard]] std::vector<Renderer::Command> MakeMaterialOverrideCommands();

}  // namespace kavo::rhi
