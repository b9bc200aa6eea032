#pragma once

#include <span>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// What TAA and the upscaler bind besides their own images, as the renderer
/// has it when their targets are made: the HDR target, depth as the passes
/// read it, and the environment sets through which the composite shows them.
struct TemporalPassInputs {
    VkImageView hdrView = VK_NULL_HANDLE;
    VkSampler hdrSampler = VK_NULL_HANDLE;  // linear, clamp U/V, repeat W
    /// The camera depth, through the nearest sampler when the device cannot
    /// filter D32 linearly (else the HDR sampler); without a depth target the
    /// HDR image stands in, in shader-read-only layout.
    VkImageView depthView = VK_NULL_HANDLE;
    VkSampler depthSampler = VK_NULL_HANDLE;
    VkImageLayout depthLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    /// The neutral 3D volume environment binding 3 takes until the aerial
    /// table is bound there (a 2D view would not match the binding).
    VkImageView aerialPlaceholder = VK_NULL_HANDLE;
    VkDescriptorSetLayout environmentLayout = VK_NULL_HANDLE;
    /// The renderer's environment sets, indexed by EnvironmentSet.
    std::span<VkDescriptorSet> environmentSets;
};

}  // namespace kavo::rhi
