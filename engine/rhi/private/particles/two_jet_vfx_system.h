#pragma once

#include "engine/rhi/particles/vfx/vfx_system_asset.h"

namespace kavo::rhi {

/// The two-emitter demo asset of the GPU particle path: "EmberJet" and
/// "PlasmaJet", 400 particles each, box emitters 1.3 units either side of
/// the system's position on x.
[[nodiscard]] VFXSystemAsset MakeTwoJetVFXSystem();

}  // namespace kavo::rhi
