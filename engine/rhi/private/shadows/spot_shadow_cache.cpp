#include "engine/rhi/private/shadows/spot_shadow_cache.h"

namespace kavo::rhi {

std::uint32_t UpdateSpotTileKeys(const std::vector<SpotLightEntry>& lights, const std::vector<std::int32_t>& slots,
                                 bool atlasCleared, SpotTileKeys& keys) {
    std::uint32_t dirty = 0;
    const std::size_t count = lights.size() < slots.size() ? lights.size() : slots.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t slot = slots[i];
        if (slot < 0 || slot >= kMaxSpotShadowSlots) {
            continue;
        }
        const std::uint64_t key = HashSpotShadowKey(lights[i]);
        // An atlas that was never cleared holds nothing worth keeping, whatever
        // the stored keys say.
        if (!atlasCleared || keys[static_cast<std::size_t>(slot)] != key) {
            keys[static_cast<std::size_t>(slot)] = key;
            dirty |= 1u << slot;
        }
    }
    return dirty;
}

}  // namespace kavo::rhi
