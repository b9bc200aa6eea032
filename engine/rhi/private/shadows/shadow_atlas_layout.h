#pragma once

#include <cstdint>

namespace kavo::rhi {

/// Edge of the spot atlas and of one of its sixteen tiles (4 x 4), in texels.
inline constexpr std::uint32_t kSpotAtlasSize = 4096;
inline constexpr std::uint32_t kSpotTileSize = 1024;
/// Edge of a point-atlas face and its layers: four cubes of six faces; the
/// face f of slot p is layer p x 6 + f.
inline constexpr std::uint32_t kPointAtlasSize = 512;
inline constexpr std::uint32_t kPointAtlasLayers = 24;

/// Texel origin of a spot slot's tile: column slot mod 4, row slot div 4.
struct SpotTileOrigin {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

[[nodiscard]] constexpr SpotTileOrigin SpotTileOf(std::int32_t slot) {
    constexpr auto kTile = static_cast<std::int32_t>(kSpotTileSize);
    return {(slot % 4) * kTile, (slot / 4) * kTile};
}

}  // namespace kavo::rhi
