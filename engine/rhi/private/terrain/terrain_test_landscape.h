#pragma once

#include <cstdint>

#include "engine/rhi/private/terrain/heightfield.h"

namespace kavo::rhi {

/// Height of the test landscape at row i, column j (0..128): two products of
/// sines over a base of 2 world units.
[[nodiscard]] float TerrainTestHeight(std::uint32_t i, std::uint32_t j);

/// The procedural test landscape: a 129 x 129 field 2 units apart with the
/// heights above and splat weights from height and slope (snow above 3.9,
/// rock on slopes, dirt low down, grass elsewhere).
[[nodiscard]] Heightfield MakeTerrainTestLandscape();

}  // namespace kavo::rhi
