#pragma once

#include <array>
#include <cstdint>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/components/render_components.h"
#include "engine/rhi/light_clusters.h"
#include "engine/rhi/renderer_lights.h"
#include "engine/rhi/scene_frame_buffers.h"
#include "engine/rhi/scene_ubo.h"

namespace kavo::rhi {

/// The cluster grid the scene shader is built for.
inline constexpr ClusterGridParams kSceneClusterGrid{16, 9, 24, 0.1f, 500.0f};
/// Point lights a fragment shades at most (clusterStochastic.x).
inline constexpr float kClusterLightBudget = 8.0f;
/// Highest reflection-probe mip level the scene shader samples.
inline constexpr float kReflectionProbeMaxMip = 6.0f;
/// Degrees to radians as the scene uniforms use it.
inline constexpr float kDegreesToRadians = 0.017453292f;

/// One point light record; slot is its point-shadow slot or -1.
[[nodiscard]] PointLightData MakePointLightData(const PointLightEntry& light, std::int32_t slot);
/// One spot light record; the direction is normalised unless it is 1e-5 long
/// or shorter (then written unchanged); slot is its spot-shadow slot or -1.
[[nodiscard]] SpotLightData MakeSpotLightData(const SpotLightEntry& light, std::int32_t slot);
/// One area light record from its component and placement.
[[nodiscard]] AreaLightRecord MakeAreaLightRecord(const core::AreaLight& light, const glm::vec3& position,
                                                  const glm::vec3& axisX, const glm::vec3& axisY,
                                                  const glm::vec3& axisZ);

/// Turns the sun about the world y axis by `seconds` x `degreesPerSecond`,
/// keeping its elevation; the result has unit length.
[[nodiscard]] glm::vec3 SpinSunDirection(const glm::vec3& direction, double seconds, float degreesPerSecond);

/// The procedural sky's lighting for a sun at height sunY (of the normalised
/// direction): the two used spherical-harmonic terms and the ambient specular.
struct SkyLighting {
    glm::vec3 sky{0.0f};
    glm::vec3 ground{0.0f};
    glm::vec4 sh0{0.0f};          // (sky + ground) / 2 x 0.886227 x diffuse scale, w 0
    glm::vec4 sh1{0.0f};          // (sky - ground) / 2 x 1.02333 x diffuse scale, w 0
    glm::vec4 iblSpecular{0.0f};  // 0.6 x sky, weight x specular scale
};
[[nodiscard]] SkyLighting ComputeSkyLighting(float sunY, float iblDiffuse, float iblSpecular);

/// The rtReflections switch: (reflections, 1, refraction, 0).
[[nodiscard]] glm::vec4 ComputeRtReflectionsSwitch(bool reflectionsReady, bool reflectionsOn, bool refractionReady,
                                                   bool refractionOn, bool glossyDdgiActive);

/// Bit (c mod 32) of word c / 32 set for every cluster holding a light.
[[nodiscard]] std::array<std::uint32_t, SceneBufferLayout::kClusterOccupancyWords> BuildClusterOccupancy(
    const ClusterGridOutput& clusters);

}  // namespace kavo::rhi
