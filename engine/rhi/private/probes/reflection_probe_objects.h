#pragma once

#include <array>
#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/probes/probe_capture_views.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"

namespace kavo::rhi {

/// The reflection probes' GPU objects, made once by
/// Renderer::CreateReflectionProbes and released by
/// Renderer::DestroyReflectionProbes. The placeholder cube array is the sky
/// set's (RendererVulkanObjects::probePlaceholder), not theirs.
struct ReflectionProbeObjects {
    /// Cube-compatible RGBA16F, 256 x 256, 7 mips, 24 layers (probe p face f
    /// is layer 6p + f); its view is the cube array over everything.
    OwnedImage cubeArray;
    /// Cube array over mip 0 only: what the prefilter reads while it writes
    /// the other mips, so the reads and the writes never share a subresource.
    VkImageView prefilterSourceView = VK_NULL_HANDLE;
    std::array<VkImageView, kMaxReflectionProbes * 6> faceViews{};               // mip 0, layer 6p + f
    std::array<VkImageView, kMaxReflectionProbes * kProbeMipCount> prefilterViews{};  // 7p + m: mip m, layers 6p..6p+5
    OwnedImage captureDepth;                 // D32, 256 x 256
    VkSampler sampler = VK_NULL_HANDLE;      // linear, clamp, LOD 0..6
    VkDescriptorSetLayout prefilterSetLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> prefilterShader;
    std::unique_ptr<vulkan::VulkanComputePipeline> prefilterPipeline;
    std::array<VkDescriptorSet, kMaxReflectionProbes * kProbeMipCount> prefilterSets{};  // from the main pool
    VkDescriptorSet captureSkySet = VK_NULL_HANDLE;  // the sky set as the capture binds it
    /// The sun's cascade maps hold nothing but a clear to 1.0 (made by
    /// CreateShadowMaps or by a capture) and sit in the shader-read layout:
    /// no cascade pass has drawn into them since. A capture then finds them
    /// as it would clear them and leaves them alone. Set by CreateShadowMaps
    /// and a capture, reset by the cascade pass and DestroyShadowMaps.
    bool cascadesHoldClear = false;
};

}  // namespace kavo::rhi
