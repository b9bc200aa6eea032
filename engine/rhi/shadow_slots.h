#pragma once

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

}  // namespace kavo::rhi
