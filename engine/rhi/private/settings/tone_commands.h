#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// Exposure, tone curve, grading, vignette, dither, lens flare and the
/// ambient terms: each stores its setting for the next frame.
[[nodiscard]] std::vector<Renderer::Command> MakeToneCommands();

}  // namespace kavo::rhi
