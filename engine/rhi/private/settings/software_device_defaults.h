#pragma once

#include <string>

namespace kavo::rhi {

struct RendererSettings;

/// A CPU-run Vulkan device (lavapipe) takes seconds per frame with the
/// ray-traced effects and the screen-probe passes on, which makes the game
/// unplayable. On such a device they start off; their commands switch them
/// back on. Returns the start-up line naming what was switched off, or an
/// empty string when nothing was on.
std::string SwitchOffCostlyEffectsForSoftwareDevice(RendererSettings& settings);

}  // namespace kavo::rhi
