#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace kavo::rhi {

/// What the sun cascades are fitted to: the unjittered camera
/// view-projection, the display size (whose aspect the fit assumes), the
/// direction towards the sun (need not be normalised) and r.shadow.cascades.
struct CascadeFitInputs {
    glm::mat4 viewProj{1.0f};
    VkExtent2D display{0, 0};
    glm::vec3 sunDirection{0.0f, 1.0f, 0.0f};
    std::uint32_t cascadeCount = 4;
};

/// Where the frame's caster walk measures level-of-detail distances from:
/// the camera of the last scene uniforms and the render height, so a caster
/// takes the level the scene draws it with.
struct CasterLodView {
    glm::vec3 cameraPosition{0.0f};
    float viewportHeight = 0.0f;
};

}  // namespace kavo::rhi
