#pragma once

#include "engine/rhi/particles/vfx/vfx_system_asset.h"

namespace kavo::rhi {

/// One asset held by the VFX manager.
struct VFXAssetSlot {
    VFXSystemAsset asset;
    bool alive = false;
};

}  // namespace kavo::rhi
