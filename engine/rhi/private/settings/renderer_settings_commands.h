#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The TAA targets' commands whose families are built, in the registrar
/// table's order (RendererCommandTable). A toggle takes "0" as off and
/// any other argument as on; no argument prints the value.
[[nodiscard]] std::vector<Renderer::Command> MakeSettingsCommands();

}  // namespace kavo::rhi
