#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/rhi/renderer_lights.h"

namespace kavo::rhi {

/// Spot lights that may cast shadows at once (slots of the spot atlas).
inline constexpr std::int32_t kMaxSpotShadowSlots = 16;
/// Point lights that may cast shadows at once (cubes of the point atlas).
inline constexpr std::int32_t kMaxPointShadowSlots = 4;

/// One slot per light, in list order: a light with castShadows gets the next
/// slot while fewer than 16 were handed out, every other light -1.
void AssignSpotShadowSlots(const std::vector<SpotLightEntry>& lights, std::vector<std::int32_t>& out);
/// The same for point lights, with at most 4 slots.
void AssignPointShadowSlots(const std::vector<PointLightEntry>& lights, std::vector<std::int32_t>& out);

/// The spot light's shadow view-projection: left-handed look-along its
/// direction, left-handed perspective with depth 0..1, field of view twice
/// the outer cone angle, near 0.1, far its range, clip-space y flipped.
[[nodiscard]] glm::mat4 ComputeSpotShadowMatrix(const SpotLightEntry& light);

/// The key of a spot light's cached shadow tile: what moves the tile's
/// contents (position, direction, range, both cone angles), hashed bit by bit
/// with splitmix64 from the FNV-1a offset basis. Colour and intensity do not
/// take part. Never 0, so 0 can mean "no light drawn".
[[nodiscard]] std::uint64_t HashSpotShadowKey(const SpotLightEntry& light);

/// Faces of a point light's shadow cube, in cube-map layer order.
inline constexpr std::size_t kPointShadowFaces = 6;

/// The six view-projections of a point light's shadow cube in face order
/// (+X, -X, +Y, -Y, +Z, -Z): left-handed look-at along each face's axis with
/// its up vector, 90 degree left-handed perspective with depth 0..1, aspect 1,
/// near 0.1, far the light's radius, clip-space y flipped.
[[nodiscard]] std::array<glm::mat4, kPointShadowFaces> ComputePointShadowMatrices(const PointLightEntry& light);

}  // namespace kavo::rhi
