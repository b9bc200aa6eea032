#include "engine/rhi/private/shadows/spot_shadow_cache.h"

namespace kavo::rhi {

std::uint32_t UpdateSpotTileKeys(const std::vector<SpotLightEntry>& lights, bool atlasCleared, SpotTileKeys& keys) {
    std::uint32_t dirty = 0;
    std::int32_t slot = 0;
    for (const SpotLightEntry& light : lights) {
        if (slot == kMaxSpotShadowSlots) {
            break;  // every later light is left unshadowed
        }
        if (!light.castShadows) {
            continue;
        }
        const std::uint64_t key = HashSpotShadowKey(light);
        // An atlas that was never cleared holds nothing worth keeping, whatever
        // the stored keys say.
        std::uint64_t& stored = keys[static_cast<std::size_t>(slot)];
        if (!atlasCleared || stored != key) {
            stored = key;
            dirty |= 1u << slot;
        }
        ++slot;
    }
    return dirty;
}

}  // namespace kavo::rhi
