#pragma once

#include <string>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// Starts the path tracer's running average again: every command that
/// changes what is traced calls it.
void RestartAccumulation(Renderer& r);

/// A path-tracer toggle: any argument stores the toggle's value and restarts
/// the accumulation, even an unchanged one; no argument only replies.
[[nodiscard]] Renderer::Command ResettingToggle(std::string name, std::string help, bool RendererSettings::*field);

}  // namespace kavo::rhi
