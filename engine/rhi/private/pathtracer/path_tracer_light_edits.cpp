/*
 * Builds and edits the point, spot and area light records, forcing each number into a usable range
 * before it is packed into the vec4 fields. A spot light is set in two steps: the outer cone is
 * stored first, and the clamped angle it returns bounds the inner cone.
 */
#include "engine/rhi/private/pathtracer/path_tracer_light_edits.h"

#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "engine/rhi/private/settings/command_parsing.h"

namespace kavo::rhi {
namespace {

// Infinity as the upper bound means that AtLeast limits from below only.
constexpr float kUnbounded = std::numeric_limits<float>::infinity();

// max(value, low), where a NaN gives low: a light must never carry a NaN
// into the trace, where it would blacken every pixel it reaches.
float AtLeast(float value, float low) {
    return ClampSetting(value, low, kUnbounded);
}

}  // namespace

PTLight MakePTPointLight(const glm::vec3& position, float intensity) {
    PTLight light;
    light.posInt = glm::vec4(position, AtLeast(intensity, 0.0f));
    light.colRad = glm::vec4(1.0f, 1.0f, 1.0f, 0.0f);
    MakePTLightOmnidirectional(light);
    return light;
}

void MakePTLightOmnidirectional(PTLight& light) {
    // No direction has a cosine below -1, so the whole sphere lies inside the outer cone; -2 is a
    // value that no real inner angle can give.
    light.spotAxisCos = glm::vec4(0.0f, 0.0f, 0.0f, -1.0f);
    light.spotInner = glm::vec4(-2.0f, 0.0f, 0.0f, 0.0f);
}

float SetPTSpotOuterCone(PTLight& light, const glm::vec3& axis, float outerDegrees) {
    // An outer angle of 120 is stored as cos(89), about 0.017, and 89 is returned.
    const float outer = ClampSetting(outerDegrees, 1.0f, 89.0f);
    light.spotAxisCos = glm::vec4(glm::normalize(axis), std::cos(outer * kDegreesToRadians));
    return outer;
}

float PTSpotInnerCos(float innerDegrees, float outerDegrees) {
    // Expects the clamped outer angle: at its minimum of 1 the range shrinks to exactly 0.5. With
    // outer 30, an inner 40 becomes 29.5, so the inner cosine stays above the outer one.
    const float inner = ClampSetting(innerDegrees, 0.5f, outerDegrees - 0.5f);
    return std::cos(inner * kDegreesToRadians);
}

PTAreaLight MakePTAreaLight(const glm::vec3& centre, const glm::vec3& normal, float halfWidth, float halfHeight,
                            float intensity) {
    const float length = glm::length(normal);
    // A NaN length fails the test too and faces down.
    const glm::vec3 unit = length > 1e-6f ? normal / length : glm::vec3(0.0f, -1.0f, 0.0f);
    PTAreaLight light;
    // The w components carry intensity, half width and half height in turn.
    light.a0 = glm::vec4(centre, AtLeast(intensity, 0.0f));
    light.a1 = glm::vec4(unit, AtLeast(halfWidth, 0.001f));
    light.a2 = glm::vec4(1.0f, 1.0f, 1.0f, AtLeast(halfHeight, 0.001f));
    return light;
}

glm::vec3 NonNegativeColour(const std::array<float, 3>& rgb) {
    return {AtLeast(rgb[0], 0.0f), AtLeast(rgb[1], 0.0f), AtLeast(rgb[2], 0.0f)};
}

}  // namespace kavo::rhi
