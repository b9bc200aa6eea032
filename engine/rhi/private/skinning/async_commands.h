#pragma once

#include <vector>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// The five r.async* commands, registered with the settings commands.
[[nodiscard]] std::vector<Renderer::Command> MakeAsyncCommands();

}  // namespace kavo::rhi
