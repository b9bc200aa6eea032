#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/virtual_texture/virtual_texture_system.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"

namespace kavo::rhi {

/// A host-visible, coherent buffer mapped for its whole life.
struct MappedHostBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    VkDeviceSize size = 0;
};

/// One entry of the feedback read-back ring (one per frame in flight).
struct RVTFeedbackRingEntry {
    MappedHostBuffer staging;     // render width x height words, zero-filled at creation
    bool pending = false;         // a copy was recorded into it
    std::uint32_t wordCount = 0;  // texels copied
};

/// The runtime virtual texture's cache and Vulkan objects: the page cache,
/// the atlas with its page renderer, the sampler side with the page table,
/// and the feedback target with its read-back ring. Released by
/// Renderer::DestroyRVT.
struct RVTObjects {
    VirtualTextureSystem virtualTextures;
    // Atlas: RGBA8, kept in the general layout (storage writes, sampled reads).
    VkImage rvtAtlasImage = VK_NULL_HANDLE;
    VkDeviceMemory rvtAtlasMemory = VK_NULL_HANDLE;
    VkImageView rvtAtlasView = VK_NULL_HANDLE;  // storage view of the page renderer
    VkDescriptorSetLayout rvtComputeSetLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> rvtComputeShader;
    std::unique_ptr<vulkan::VulkanComputePipeline> rvtComputePipeline;
    VkDescriptorSet rvtComputeSet = VK_NULL_HANDLE;
    bool gpuReady = false;  // CreateRVTGPU succeeded
    // Sampler side.
    VkImageView rvtAtlasSampledView = VK_NULL_HANDLE;
    VkSampler rvtSampler = VK_NULL_HANDLE;
    VkImage rvtPageTableImage = VK_NULL_HANDLE;  // RGBA8, shader-read-only between uploads
    VkDeviceMemory rvtPageTableMemory = VK_NULL_HANDLE;
    VkImageView rvtPageTableView = VK_NULL_HANDLE;
    MappedHostBuffer rvtPageTableStaging;  // pageTableSize^2 words
    VkDescriptorSetLayout rvtSamplerSetLayout = VK_NULL_HANDLE;  // 0 atlas, 1 page table
    VkDescriptorSet rvtSamplerSet = VK_NULL_HANDLE;
    // Feedback target at the render size and its ring.
    VkImage rvtFeedbackImage = VK_NULL_HANDLE;
    VkDeviceMemory rvtFeedbackMemory = VK_NULL_HANDLE;
    VkImageView rvtFeedbackView = VK_NULL_HANDLE;
    std::uint32_t rvtFeedbackWidth = 0;
    std::uint32_t rvtFeedbackHeight = 0;
    bool rvtFeedbackReady = false;  // moved to colour-attachment layout once
    std::array<RVTFeedbackRingEntry, 2> feedbackRing{};
    /// The terrain pipeline was built while the feedback image existed.
    bool terrainWritesFeedback = false;
};

}  // namespace kavo::rhi
