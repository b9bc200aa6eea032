#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// The engine's copy of a PointLight component placed in the world, handed to
/// the renderer each frame.
struct PointLightEntry {
    glm::vec3 position{0.0f, 0.0f, 0.0f};  // world space
    glm::vec3 color{0.0f, 0.0f, 0.0f};
    float intensity = 0.0f;
    float radius = 0.0f;  // world units
    float attenuationConstant = 1.0f;
    float attenuationLinear = 0.09f;
    float attenuationQuadratic = 0.032f;
    bool castShadows = false;
    std::int32_t shadowIndex = -1;  // -1 = no shadow slot
};

/// The engine's copy of a SpotLight component placed in the world.
struct SpotLightEntry {
    glm::vec3 position{0.0f, 0.0f, 0.0f};  // world space
    glm::vec3 direction{0.0f, -1.0f, 0.0f};
    glm::vec3 color{1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    float innerConeAngle = 12.5f;  // degrees
    float outerConeAngle = 17.5f;  // degrees
    float range = 50.0f;           // world units
    bool castShadows = false;
    std::int32_t shadowIndex = -1;  // -1 = no shadow slot
    glm::mat4 shadowViewProj{1.0f};
};

/// One area light as the shaders read it (96 bytes, six vec4).
struct AreaLightRecord {
    glm::vec4 positionAndShape{0.0f};      // position xyz, shape as float
    glm::vec4 rightAndWidth{0.0f};         // axis X, width
    glm::vec4 upAndHeight{0.0f};           // axis Y, height
    glm::vec4 forwardAndRadius{0.0f};      // axis Z, radius
    glm::vec4 colorAndIntensity{0.0f};     // colour rgb, intensity
    glm::vec4 rangeFalloffTwoSided{0.0f};  // range, falloff exponent, 1 when two-sided, 0
};
static_assert(sizeof(AreaLightRecord) == 96, "AreaLightRecord is a GPU record");

}  // namespace kavo::rhi
