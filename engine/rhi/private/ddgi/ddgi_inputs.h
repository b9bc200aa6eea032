#pragma once

#include <array>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/raytracing/rt_reflection_effect.h"

namespace kavo::rhi {

/// What the probe volume borrows from the per-pixel diffuse GI: the probe
/// trace runs on its pipeline layout with a set of its set layout, and the
/// sampling pass writes its GI image, which the scene and the composite read
/// as they read the per-pixel result.
struct DDGIDiffuseGI {
    bool ready = false;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    FrameTarget image;  // shader-read-only between frames; its own size, not always the render size
};

/// What the volume's sets name besides its own images; any of them may be
/// remade (a new TLAS, a resize), and the sets are rewritten then.
struct DDGISceneViews {
    VkAccelerationStructureKHR tlas = VK_NULL_HANDLE;
    VkImageView sceneDepth = VK_NULL_HANDLE;
    VkImageView sceneNormal = VK_NULL_HANDLE;
    VkImageView skyViewLut = VK_NULL_HANDLE;
    VkImageView glossyImage = VK_NULL_HANDLE;  // the RT reflection image; null when it does not exist
};

/// The r.ddgi* settings one frame of the volume runs with.
struct DDGISettings {
    glm::vec3 origin{0.0f};   // the corner probe, metres
    glm::vec3 spacing{1.0f};  // metres per axis
    float blendWeight = 0.0f;
    float maxDistance = 0.0f;  // the diffuse GI's ray length (r.rt.gi.maxdist)
    bool relocate = false;
    bool glossy = false;  // r.ddgi.glossy: the blend keeps the radiance atlas too
};

/// What one frame's update reads from the renderer.
struct DDGIFrameInputs {
    DDGISettings settings;
    /// Whether the scene takes its specular light from the glossy image this
    /// frame (Renderer::IsDDGIGlossyActive): the sampling pass writes it then.
    bool glossyActive = false;
    /// The five sets the trace binds: the volume's trace set first, then the
    /// scene's ray-tracing sets (CollectRTMaterialSets).
    std::array<VkDescriptorSet, 5> traceSets{};
    /// Sun, ambient and reflection probes as every material-evaluating effect
    /// pushes them; the closest-hit shaders read them at the same offsets.
    RTReflectionPush materialPush{};
    glm::mat4 invViewProj{1.0f};  // the unjittered view-projection, inverted
    glm::vec3 cameraPosition{0.0f};
    DDGIDiffuseGI gi;
    VkImage sceneNormal = VK_NULL_HANDLE;  // a colour attachment between the scene's passes
    VkImage glossyImage = VK_NULL_HANDLE;  // the RT reflection image, shader-read-only; may be null
};

}  // namespace kavo::rhi
