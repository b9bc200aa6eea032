#pragma once

#include "engine/rhi/format.h"

namespace kavo::rhi {

class Renderer;

/// The colour format the UI pipeline draws into: the swap chain's, BGRA8
/// without one (an offscreen renderer).
[[nodiscard]] Format UIOverlayTargetFormat(const Renderer& renderer);

}  // namespace kavo::rhi
