/*
 * Makes a repeatable landscape from fixed sine waves, with no random input. Heights are filled
 * first, then each point's four splat weights are derived from its height and its neighbours.
 */
#include "engine/rhi/private/terrain/terrain_test_landscape.h"

#include <algorithm>
#include <cmath>

namespace kavo::rhi {
namespace {

float Clamp01(float value) {
    return std::clamp(value, 0.0f, 1.0f);
}

}  // namespace

float TerrainTestHeight(std::uint32_t i, std::uint32_t j) {
    const float fi = static_cast<float>(i);
    const float fj = static_cast<float>(j);
    // The waves add at most 0.9 + 2.2 = 3.1 either way, so heights stay between -1.1 and 5.1.
    return 0.9f * std::sin(0.071f * fj + 1.3f) * std::sin(0.113f * fi + 0.7f) +
           2.2f * std::sin(0.22f * fj) * std::cos(0.17f * fi) + 2.0f;
}

Heightfield MakeTerrainTestLandscape() {
    Heightfield field;
    field.Initialize(2.0f, 0.0f);
    const std::uint32_t last = Heightfield::kSide - 1;
    for (std::uint32_t i = 0; i <= last; ++i) {
        for (std::uint32_t j = 0; j <= last; ++j) {
            field.heights[j + i * field.width] = TerrainTestHeight(i, j);
        }
    }
    // A second pass, because slope reads the right and lower neighbours, which must already be
    // filled.
    for (std::uint32_t i = 0; i <= last; ++i) {
        for (std::uint32_t j = 0; j <= last; ++j) {
            const float h = field.heights[j + i * field.width];
            // On the last column or row the neighbour is the point itself, so that difference is
            // zero.
            const float right = field.heights[std::min(j + 1, last) + i * field.width];
            const float below = field.heights[j + std::min(i + 1, last) * field.width];
            const float snow = Clamp01((h - 3.9f) * 1.2f);
            const float slope = Clamp01((std::fabs(right - h) + std::fabs(below - h) - 0.55f) * 1.2f);
            const float low = Clamp01((1.3f - h) * 0.8f);
            const float rest = 1.0f - snow;
            // The weights sum to 1. Height 0.8 with differences totalling 1.05 gives slope 0.6 and
            // low 0.4, so rock 0.6, dirt 0.4 * 0.4 = 0.16 and grass 0.24.
            const float rock = rest * slope;
            const float dirt = rest * low * (1.0f - rock);
            const float grass = std::max(rest - rock - dirt, 0.0f);
            const std::size_t index = j + static_cast<std::size_t>(i) * field.width;
            field.splatLayers[0][index] = Clamp01(grass);
            field.splatLayers[1][index] = Clamp01(dirt);
            field.splatLayers[2][index] = Clamp01(rock);
            field.splatLayers[3][index] = Clamp01(snow);
        }
    }
    return field;
}

}  // namespace kavo::rhi
