/*
 * Turns engine-side lights, sun angle and feature switches into the values that the scene shaders
 * read. The light builders pack one entry each into a fixed-size vec4 record, while the other
 * functions derive sun, sky, ray-tracing and cluster values. They keep no state and do not call
 * one another, so callers may use them in any order.
 */
#include "engine/rhi/scene_uniforms.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace kavo::rhi {
namespace {

float Smoothstep(float u) {
    return u * u * (3.0f - 2.0f * u);
}

}  // namespace

// The slot written is the caller's argument; light.shadowIndex is not read. It travels as a float,
// so -1 arrives as -1.0.
PointLightData MakePointLightData(const PointLightEntry& light, std::int32_t slot) {
    PointLightData data;
    data.positionAndRadius = glm::vec4(light.position, light.radius);
    data.colorAndIntensity = glm::vec4(light.color, light.intensity);
    data.shadowParams = glm::vec4(static_cast<float>(slot), 0.0f, 0.0f, 0.0f);
    return data;
}

SpotLightData MakeSpotLightData(const SpotLightEntry& light, std::int32_t slot) {
    glm::vec3 direction = light.direction;
    const float length = glm::length(direction);
    // A near-zero direction is passed on unnormalised, because dividing by its length would give
    // infinities or NaN.
    if (length > 1e-5f) {
        direction /= length;
    }
    SpotLightData data;
    data.positionAndRange = glm::vec4(light.position, light.range);
    // Cosines fall as angles grow, so the default 12.5 degree inner cone stores about 0.976 and
    // the 17.5 degree outer one about 0.954.
    data.directionAndInnerCone = glm::vec4(direction, std::cos(light.innerConeAngle * kDegreesToRadians));
    data.colorAndIntensity = glm::vec4(light.color, light.intensity);
    data.outerConeAndPad =
        glm::vec4(std::cos(light.outerConeAngle * kDegreesToRadians), static_cast<float>(slot), 0.0f, 0.0f);
    return data;
}

AreaLightRecord MakeAreaLightRecord(const core::AreaLight& light, const glm::vec3& position, const glm::vec3& axisX,
                                    const glm::vec3& axisY, const glm::vec3& axisZ) {
    AreaLightRecord record;
    record.positionAndShape = glm::vec4(position, static_cast<float>(light.shape));
    record.rightAndWidth = glm::vec4(axisX, light.width);
    record.upAndHeight = glm::vec4(axisY, light.height);
    record.forwardAndRadius = glm::vec4(axisZ, light.radius);
    record.colorAndIntensity = glm::vec4(light.color, light.intensity);
    record.rangeFalloffTwoSided = glm::vec4(light.range, light.falloffExponent, light.twoSided ? 1.0f : 0.0f, 0.0f);
    return record;
}

// Turns the sun about the Y axis at constant elevation; 90 degrees takes +X to +Z. The direction
// must not be zero.
glm::vec3 SpinSunDirection(const glm::vec3& direction, double seconds, float degreesPerSecond) {
    const glm::vec3 n = glm::normalize(direction);
    // Rounding can push n.y just past 1, where asin would return NaN.
    const float elevation = std::asin(std::clamp(n.y, -1.0f, 1.0f));
    const float azimuth =
        std::atan2(n.z, n.x) + static_cast<float>(seconds * static_cast<double>(degreesPerSecond) * kDegreesToRadians);
    return {std::cos(elevation) * std::cos(azimuth), std::sin(elevation), std::cos(elevation) * std::sin(azimuth)};
}

SkyLighting ComputeSkyLighting(float sunY, float iblDiffuse, float iblSpecular) {
    // Day weight: 0 up to sunY -0.1, 0.5 at 0.1, and 1 from 0.3.
    const float t = Smoothstep(std::clamp((sunY + 0.1f) / 0.4f, 0.0f, 1.0f));
    const float v = 1.0f - t;
    // Horizon glow: zero at or below -0.1 and from 0.5 up, about 0.9 at sunY 0.1.
    const float h = Smoothstep(std::clamp((sunY + 0.1f) / 0.2f, 0.0f, 1.0f)) *
                    (1.0f - Smoothstep(std::clamp(2.0f * sunY, 0.0f, 1.0f)));
    SkyLighting out;
    out.sky = glm::vec3(0.25f * t + 0.02f * v + 0.95f * 0.4f * h, 0.45f * t + 0.03f * v + 0.55f * 0.4f * h,
                        0.95f * t + 0.06f * v + 0.25f * 0.4f * h);
    const float g = 0.8f * t + 0.2f;
    out.ground = glm::vec3(0.1f * g, 0.08f * g, 0.06f * g);
    out.sh0 = glm::vec4((out.sky + out.ground) * 0.5f * 0.886227f * iblDiffuse, 0.0f);
    // Holds the sky-ground difference, so equal colours leave no vertical gradient.
    out.sh1 = glm::vec4((out.sky - out.ground) * 0.5f * 1.02333f * iblDiffuse, 0.0f);
    out.iblSpecular = glm::vec4(0.6f * out.sky, (0.5f * t + 0.05f * (1.0f - t)) * iblSpecular);
    return out;
}

glm::vec4 ComputeRtReflectionsSwitch(bool reflectionsReady, bool reflectionsOn, bool refractionReady, bool refractionOn,
                                     bool glossyDdgiActive) {
    // Refraction takes priority: x stays 0 even when reflections are also on.
    if (refractionReady && refractionOn) {
        return {0.0f, 1.0f, 1.0f, 0.0f};
    }
    const bool reflections = (reflectionsReady && reflectionsOn) || glossyDdgiActive;
    return {reflections ? 1.0f : 0.0f, 1.0f, 0.0f, 0.0f};
}

std::array<std::uint32_t, SceneBufferLayout::kClusterOccupancyWords> BuildClusterOccupancy(
    const ClusterGridOutput& clusters) {
    std::array<std::uint32_t, SceneBufferLayout::kClusterOccupancyWords> words{};
    const std::size_t n = std::min<std::size_t>(clusters.counts.size(), SceneBufferLayout::kClusterCount);
    for (std::size_t c = 0; c < n; ++c) {
        if (clusters.counts[c] > 0) {
            // Cluster 70 sets bit 6 of word 2.
            words[c / 32] |= 1u << (c % 32);
        }
    }
    return words;
}

}  // namespace kavo::rhi
