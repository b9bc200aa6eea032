#pragma once

#include "engine/rhi/particles/vfx/vfx_system_asset.h"

namespace kavo::rhi {

/// "Sparks": one sprite emitter of 256 slots, 30 particles a second living
/// 1.5 s, thrown up from a small square, falling and fading to red.
[[nodiscard]] VFXSystemAsset MakeSparksVFXSystem();

}  // namespace kavo::rhi
