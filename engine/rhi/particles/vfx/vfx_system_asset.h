#pragma once

#include <vector>

#include "engine/rhi/particles/vfx/vfx_emitter_desc.h"

namespace kavo::rhi {

/// A particle effect: its emitters in order. An emitter's index in the list
/// is its identity for sub-emitter targets and per-emitter instance state.
struct VFXSystemAsset {
    std::vector<VFXEmitterDesc> emitters;
    float reservedValue = 0.0f;  // every builder sets 5.0; never read
    bool reservedFlag = false;   // every builder sets true; never read
};

}  // namespace kavo::rhi
