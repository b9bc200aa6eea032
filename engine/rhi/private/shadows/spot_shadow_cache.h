#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/rhi/renderer_lights.h"
#include "engine/rhi/private/shadows/shadow_atlas_layout.h"
#include "engine/rhi/shadow_slots.h"

namespace kavo::rhi {

/// Key hash of the light last drawn into each spot tile; 0 = none.
using SpotTileKeys = std::array<std::uint64_t, kMaxSpotShadowSlots>;

/// Decides which spot tiles this frame draws and stores the new keys. The
/// lights take their slots as AssignSpotShadowSlots hands them out (list
/// order, casting lights only, at most 16), worked out in the same walk so a
/// frame of static lights costs one hash per slotted light. With the atlas
/// cleared, a slot whose stored key equals its light's key stays as it is;
/// any other slot gets the light's key and is drawn. An atlas never cleared
/// draws every slotted light. Returns one bit per slot to draw (bit s = tile
/// s); 0 means the pass records nothing.
[[nodiscard]] std::uint32_t UpdateSpotTileKeys(const std::vector<SpotLightEntry>& lights, bool atlasCleared,
                                               SpotTileKeys& keys);

}  // namespace kavo::rhi
