#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/raytracing/rt_reflection_effect.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
}

/// What the ray-traced screen effects are made from instead of the whole
/// renderer: the device, the renderer's shader code, its set allocator (the
/// main pool, then overflow pools) and the render size their images take.
struct RtEffectSetup {
    vulkan::VulkanDevice& device;
    std::function<std::span<const std::uint32_t>(std::string_view)> shaderCode;
    std::function<VkResult(const VkDescriptorSetAllocateInfo&, VkDescriptorSet*)> allocateSets;
    VkExtent2D renderSize{0, 0};
};

/// One set of the layout through the setup's allocator. Null (logged) on
/// failure or without a layout.
[[nodiscard]] VkDescriptorSet AllocateRtEffectSet(const RtEffectSetup& setup, VkDescriptorSetLayout layout);

/// The renderer's views that the effects' own sets name; a set is written
/// only once everything it names exists.
struct RtSceneViews {
    VkAccelerationStructureKHR tlas = VK_NULL_HANDLE;
    VkImageView depth = VK_NULL_HANDLE;
    VkImageView normal = VK_NULL_HANDLE;
    VkSampler normalSampler = VK_NULL_HANDLE;  // the normal G-buffer's own sampler
    VkImageView skyViewLut = VK_NULL_HANDLE;
};

/// The renderer's sets that read the effects' images, and its mask of the
/// sky-set bindings an effect wrote (bit b: binding b), which the
/// placeholders leave alone.
struct RtSharedSets {
    std::span<const VkDescriptorSet> environmentSets;
    VkDescriptorSet skySet = VK_NULL_HANDLE;
    VkDescriptorSet captureSkySet = VK_NULL_HANDLE;  // the probe capture's sky set
    std::uint32_t* skySetEffectBindings = nullptr;
};

/// The layouts a material-evaluating effect's pipeline layout takes besides
/// its own set 0: the closest-hit geometry set and the RT material set (both
/// made with reflections), the bindless textures and the sky set.
struct RtMaterialLayouts {
    VkDescriptorSetLayout chitSet = VK_NULL_HANDLE;
    VkDescriptorSetLayout materialSet = VK_NULL_HANDLE;
    VkDescriptorSetLayout bindless = VK_NULL_HANDLE;
    bool bindlessReady = false;  // the bindless registry exists and has its set
    VkDescriptorSetLayout skySet = VK_NULL_HANDLE;
};

/// One frame's trace: the frame's command buffer (null while no frame
/// records), the TLAS the rays run through, the normal G-buffer the trace's
/// barriers move, and the camera the depth buffer was drawn with.
struct RtTraceFrame {
    const vulkan::VulkanDevice* device = nullptr;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    std::uint64_t tlasAddress = 0;
    std::uint32_t instanceCount = 0;
    VkImage normalImage = VK_NULL_HANDLE;
    /// The inverse of this frame's view-projection with its TAA jitter: the
    /// depth buffer was drawn jittered, and positions rebuilt from it with
    /// the unjittered matrix land up to half a pixel off the surface, under
    /// it on faces seen at an angle, and their rays hit it.
    glm::mat4 invJitteredViewProj{1.0f};
    glm::vec3 cameraPosition{0.0f};
};

/// What a material-evaluating effect (reflections, refraction, diffuse GI)
/// reads this frame besides its own set: the push inputs of the renderer's
/// camera, sun, ambient and probe state (the effect sets its frame counter,
/// ray length and index of refraction), and the four sets after its set 0.
struct RtMaterialFrame {
    RTReflectionPushInputs push;
    /// The closest-hit geometry set, the bindless textures, this frame's RT
    /// material set (the one BuildTLAS filled) and the sky set.
    std::array<VkDescriptorSet, 4> sets{};
};

}  // namespace kavo::rhi
