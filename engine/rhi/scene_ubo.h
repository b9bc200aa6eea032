#pragma once

#include <cstddef>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// The scene uniform block every scene shader reads (scene set binding 0):
/// 2128 bytes, little-endian, std140-compatible with the explicit fillers.
struct SceneUBO {
    glm::mat4 viewProjection{0.0f};
    glm::vec3 cameraPos{0.0f};
    float _pad0 = 0.0f;
    glm::vec3 sunDirection{0.0f};  // normalised, towards the sun
    float _pad1 = 0.0f;
    glm::vec3 sunColor{0.0f};
    float sunIntensity = 0.0f;
    glm::vec4 ambientColor{0.0f};
    std::int32_t pointLightCount = 0;
    std::int32_t spotLightCount = 0;
    std::int32_t shadowCascadeCount = 0;
    float _pad2 = 0.0f;
    glm::mat4 shadowMatrices[4]{};
    glm::vec4 cascadeSplits{0.0f};
    glm::vec4 shCoefficients[9]{};  // sky irradiance; only the rgb of 0 and 1 are used
    glm::vec4 iblSpecular{0.0f};
    glm::vec4 reflectionProbeMode{0.0f};  // enabled, highest mip, probe count, 0
    glm::vec4 reflectionProbePositions[4]{};
    glm::vec4 vsmConfig{0.0f};
    glm::vec4 vsmLevelExtents{0.0f};
    glm::mat4 vsmLevelMatrices[4]{};
    glm::vec4 auroraIndirect{0.0f};
    glm::vec4 rtReflections{0.0f};
    glm::vec4 rtShadows{0.0f};
    glm::vec4 rtGI{0.0f};
    glm::mat4 spotShadowMatrices[16]{};
    std::int32_t spotShadowCount = 0;
    std::int32_t _padShadow0 = 0;
    std::int32_t _padShadow1 = 0;
    std::int32_t _padShadow2 = 0;
    std::int32_t areaLightCount = 0;
    std::int32_t _padArea0 = 0;
    std::int32_t _padArea1 = 0;
    std::int32_t _padArea2 = 0;
    glm::vec4 clusterParams{0.0f};      // grid size x, y, z, 1
    glm::vec4 clusterDepth{0.0f};       // near, far, 0, 0
    glm::vec4 clusterStochastic{0.0f};  // point-light budget per fragment, frame seed, 0, 0
    glm::vec4 meshAmbient{0.0f};        // rgb, intensity
};

static_assert(sizeof(SceneUBO) == 2128, "SceneUBO is a GPU record");
static_assert(offsetof(SceneUBO, shadowMatrices) == 144);
static_assert(offsetof(SceneUBO, shCoefficients) == 416);
static_assert(offsetof(SceneUBO, vsmLevelMatrices) == 688);
static_assert(offsetof(SceneUBO, spotShadowMatrices) == 1008);
static_assert(offsetof(SceneUBO, spotShadowCount) == 2032);
static_assert(offsetof(SceneUBO, clusterParams) == 2064);

/// One point light as the shaders read it (binding 1, 48 bytes).
struct PointLightData {
    glm::vec4 positionAndRadius{0.0f};
    glm::vec4 colorAndIntensity{0.0f};
    glm::vec4 shadowParams{0.0f};  // x = point-shadow slot, -1 for none
};
static_assert(sizeof(PointLightData) == 48, "PointLightData is a GPU record");

/// One spot light as the shaders read it (binding 4, 64 bytes).
struct SpotLightData {
    glm::vec4 positionAndRange{0.0f};
    glm::vec4 directionAndInnerCone{0.0f};  // normalised direction, cos(inner angle)
    glm::vec4 colorAndIntensity{0.0f};
    glm::vec4 outerConeAndPad{0.0f};  // cos(outer angle), spot-shadow slot or -1, 0, 0
};
static_assert(sizeof(SpotLightData) == 64, "SpotLightData is a GPU record");

}  // namespace kavo::rhi
