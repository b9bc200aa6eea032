#pragma once

#include <cstdint>
#include <initializer_list>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
struct DeviceCaps;
}

/// A ray-traced visibility effect (ambient occlusion, sun shadows): one ray
/// per pixel per frame that either hits something or not, blended into a
/// single-channel image at the render size. 1 = unblocked.
struct RTVisibilityEffect {
    static constexpr VkFormat kFormat = VK_FORMAT_R8_UNORM;
    static constexpr float kBlendWeight = 0.125f;  // new value's weight per frame

    VkSampler sampler = VK_NULL_HANDLE;  // linear, nearest mip, clamp to edge, LOD 0
    RTEffectImage image;                  // shader-read-only between passes, general during the trace
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;  // returns with its pool
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    RTEffectPipeline pipeline;
    bool ready = false;
    std::uint32_t frameCounter = 0;  // traced frames; seeds the rays
};

/// Bytes of a visibility effect's binding table: ray generation, one miss
/// and one hit region, each align(h, b).
[[nodiscard]] std::uint64_t RTVisibilityBindingTableBytes(const vulkan::DeviceCaps& caps);

/// The effects' sampler: linear min and mag, nearest mip, clamp to edge in
/// U, V and W, LOD 0..0, no anisotropy or compare. Null (logged) on failure.
[[nodiscard]] VkSampler CreateRTEffectSampler(VkDevice device);

/// Set 0 of a visibility effect, all ray-generation stage: 0 the TLAS, 1 the
/// output as a storage image, 2 scene depth, 3 the normal G-buffer.
[[nodiscard]] VkDescriptorSetLayout CreateRTVisibilitySetLayout(VkDevice device);

/// Its pipeline layout: that set and one ray-generation push range.
[[nodiscard]] VkPipelineLayout CreateRTVisibilityPipelineLayout(VkDevice device, VkDescriptorSetLayout setLayout,
                                                                std::uint32_t pushBytes);

/// What the four bindings name; a write happens only when all exist.
struct RTVisibilityInputs {
    VkAccelerationStructureKHR tlas = VK_NULL_HANDLE;
    VkImageView depthView = VK_NULL_HANDLE;
    VkSampler depthSampler = VK_NULL_HANDLE;
    VkImageView normalView = VK_NULL_HANDLE;
    VkSampler normalSampler = VK_NULL_HANDLE;
};

/// Writes the effect's set; false (writing nothing) while something is missing.
bool WriteRTVisibilitySet(VkDevice device, const RTVisibilityEffect& effect, const RTVisibilityInputs& inputs);

/// Clears the images to 1 in one submission and waits for it; the images
/// stay shader-read-only. Null images are skipped.
void ClearRTVisibilityImagesToOne(vulkan::VulkanDevice& device, std::initializer_list<VkImage> images);

/// Releases everything the effect made (the set goes with its pool) and
/// returns it to its initial state.
void DestroyRTVisibilityEffect(VkDevice device, RTVisibilityEffect& effect);

}  // namespace kavo::rhi
