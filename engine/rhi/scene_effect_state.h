#pragma once

#include <array>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// What the lighting effects hand to the scene uniforms: the effects write
/// these fields when they set up or record their passes, and
/// Renderer::UpdateSceneUniforms copies them into SceneUBO as they stand.
struct SceneEffectState {
    bool shadowPipelineReady = false;  // the sun-shadow pipeline exists: 4 cascades are sampled
    std::array<glm::mat4, 4> cascadeMatrices{glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f)};
    glm::vec4 cascadeSplits{0.0f};                                       // view depth of each cascade's far end, metres
    std::array<float, 4> vsmLevelExtents{25.0f, 50.0f, 100.0f, 200.0f};  // clipmap half extents, metres
    std::array<glm::mat4, 4> vsmLevelMatrices{glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f)};
    bool rtReflectionsReady = false;
    bool rtRefractionReady = false;
    bool rtShadowsReady = false;
    bool rtGiReady = false;
    bool ddgiReady = false;
    bool ddgiResourcesPresent = false;  // the probe volume and the glossy (RT reflection) image exist
};

}  // namespace kavo::rhi
