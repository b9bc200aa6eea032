#include "engine/rhi/private/sky/atmosphere_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

namespace kavo::rhi {

SkyViewSun MakeAtmosphereSun(const glm::vec3& sunDirection, float sunIntensity) {
    SkyViewSun sun;
    const float length = glm::length(sunDirection);
    // A zero direction would put NaNs into every texel of the tables.
    sun.direction = std::isfinite(length) && length > 0.0f ? sunDirection / length : glm::vec3(0.0f, 1.0f, 0.0f);
    sun.strength = sunIntensity * 6.0f;
    return sun;
}

bool ShouldRecomputeSkyView(bool firstUse, const SkyViewSun& current, const SkyViewSun& last) {
    if (firstUse) {
        return true;
    }
    const bool sameDirection = glm::dot(current.direction, last.direction) >= 0.99999f;
    const bool sameStrength =
        std::abs(current.strength - last.strength) <= 0.01f * std::max(std::abs(last.strength), 1.0f);
    return !(sameDirection && sameStrength);
}

AerialPushData MakeAerialPushData(const glm::mat4& viewProj, const glm::vec3& cameraPosition, const SkyViewSun& sun,
                                  float aerialMaxDistance, float aerialDensity) {
    AerialPushData data;
    data.invViewProj = glm::inverse(viewProj);
    data.cameraWorldPos = glm::vec4(cameraPosition, 1.0f);
    data.sunDirIntensity = glm::vec4(sun.direction, sun.strength);
    data.params = glm::vec4(aerialMaxDistance, aerialDensity, 0.0f, 0.0f);
    return data;
}

bool ShouldRecomputeAerial(bool held, const AerialPushData& current, const AerialPushData& last) {
    // Bits, not values: a NaN the caller passes twice still matches itself,
    // and -0 against 0 computes again rather than trusting the shader to
    // treat them alike.
    return !held || std::memcmp(&current, &last, sizeof(AerialPushData)) != 0;
}

}  // namespace kavo::rhi
