#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/vulkan/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"

namespace kavo::rhi {

/// The screen probes' and the probe upsample's Vulkan objects. Both follow
/// the render size: Renderer::Resize destroys and makes them again.
/// Released by Renderer::DestroyAuroraScreenProbes and
/// Renderer::DestroyAuroraProbeUpsample.
struct ScreenProbeObjects {
    static constexpr std::uint32_t kFramesInFlight = 2;

    // Probe pass: one RGBA16F texel per 16 x 16 pixel tile.
    OwnedImage probe;                         // shader-read-only between dispatches
    VkSampler probeSampler = VK_NULL_HANDLE;  // nearest, clamp
    std::uint32_t gridWidth = 0;
    std::uint32_t gridHeight = 0;
    std::uint64_t probeBytes = 0;
    /// Dispatches since creation (or the last temporal reset); 0 takes the
    /// new average unblended.
    std::uint32_t frameCounter = 0;
    VkDescriptorSetLayout probeSetLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> probeShader;
    std::unique_ptr<vulkan::VulkanComputePipeline> probePipeline;
    /// Per frame in flight, each over that frame's entity records.
    std::array<VkDescriptorSet, kFramesInFlight> probeSets{};
    std::array<VkDescriptorPool, kFramesInFlight> probeSetPools{};

    // Upsample pass: the probes spread back to every pixel of the render size.
    OwnedImage upsample;                         // shader-read-only between dispatches
    VkSampler upsampleSampler = VK_NULL_HANDLE;  // linear, clamp
    std::uint32_t upsampleWidth = 0;
    std::uint32_t upsampleHeight = 0;
    std::uint64_t upsampleBytes = 0;
    VkDescriptorSetLayout upsampleSetLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> upsampleShader;
    std::unique_ptr<vulkan::VulkanComputePipeline> upsamplePipeline;
    VkDescriptorSet upsampleSet = VK_NULL_HANDLE;
    VkDescriptorPool upsampleSetPool = VK_NULL_HANDLE;

    // Both passes run before the scene pass, whose depth attachment the frame
    // has cleared by then: they read the depth the last frame left, copied
    // here at its end. 1.0 (no surface) until a frame has been copied.
    OwnedImage depthHistory;  // R32_SFLOAT, render size, shader-read-only between copies
    std::unique_ptr<vulkan::VulkanBuffer> depthHistoryStaging;  // render width x height x 4 bytes
    /// The probe frame counter when the history was last copied. The probes
    /// run only when it equals the counter: after a temporal reset (or a new
    /// history) the copy is of frames before it, another view, and the first
    /// frame only records its own depth for the probes of the next.
    static constexpr std::uint32_t kNoHistory = 0xFFFFFFFFu;
    std::uint32_t historyCounter = kNoHistory;
};

}  // namespace kavo::rhi
