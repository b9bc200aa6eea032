#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The path tracer's scene-wide material overrides (clear coat, thin film,
/// anisotropy, subsurface, hair, cloth, eye, dispersion), the subsurface phase
/// asymmetry, the four built-in texture switches and r.pt.thinglass.
[[nodiscard]] std::vector<Renderer::Command> MakePathTracerMaterialCommands();

/// The path tracer's thin-lens camera (depth of field, motion blur) and its
/// participating fog.
[[nodiscard]] std::vector<Renderer::Command> MakePathTracerCameraFogCommands();

}  // namespace kavo::rhi
