#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/owned_image.h"
#include "engine/rhi/private/shadow_casters.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"

namespace kavo::rhi {

/// The renderer's raw Vulkan handles that no wrapper owns. Renderer::Shutdown
/// releases each one and sets it back to null.
struct RendererVulkanObjects {
    VkQueryPool timestampQueryPool = VK_NULL_HANDLE;  // GPU timestamps of both frame slots

    // Sun shadows and sky.
    // Inputs the renderer core fills before CreateShadowMaps/CreateAtmosphereLUT:
    /// Allocates sets from the main descriptor pool, falling back to overflow
    /// pools (Renderer::AllocateDescriptorSets); non-success means failure.
    std::function<VkResult(const VkDescriptorSetAllocateInfo&, VkDescriptorSet*)> allocateDescriptorSets;
    /// Shadow set layout (seven fragment combined image samplers), made by the
    /// descriptor set-up and destroyed by DestroyShadowMaps.
    VkDescriptorSetLayout shadowSetLayout = VK_NULL_HANDLE;
    /// Sky set layout (set 3 of the scene pipelines, eight fragment combined
    /// image samplers), made and destroyed by the descriptor set-up.
    VkDescriptorSetLayout skySetLayout = VK_NULL_HANDLE;
    /// Environment-set writers of bindings 2 (sky view) and 3 (aerial); may be empty.
    std::function<void()> writeSkyViewLUTDescriptor;
    std::function<void()> writeAerialLUTDescriptor;
    /// The mesh slots and level-of-detail choice the caster draw reads.
    ShadowCasterMeshSource shadowCasterMeshes;
    // Owned here:
    std::array<OwnedImage, 4> shadowCascades{};  // D32 depth maps
    VkSampler shadowSampler = VK_NULL_HANDLE;
    VkDescriptorSet shadowSet = VK_NULL_HANDLE;          // set 2 of the scene pipelines; returned with the pool
    OwnedImage spotShadowAtlas;                          // 4096 x 4096, sixteen 1024 tiles
    OwnedImage pointShadowAtlas;                         // 512 x 512 x 24 layers; view = cube array over all 24
    std::array<VkImageView, 24> pointShadowFaceViews{};  // layer p x 6 + f
    OwnedImage transmittanceLut;                         // 256 x 64
    OwnedImage multiScatterLut;                          // 32 x 32
    OwnedImage skyViewLut;                               // 192 x 108
    OwnedImage aerialLut;                                // 32 x 32 x 32
    VkSampler atmosphereSampler = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> skyViewShader;
    VkDescriptorSetLayout skyViewSetLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanComputePipeline> skyViewPipeline;
    VkDescriptorSet skyViewSet = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> aerialShader;
    VkDescriptorSetLayout aerialSetLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanComputePipeline> aerialPipeline;
    VkDescriptorSet aerialSet = VK_NULL_HANDLE;
    VkDescriptorSetLayout skyDrawSetLayout = VK_NULL_HANDLE;  // the sky pipeline's set 0
    VkDescriptorSet skyDrawSet = VK_NULL_HANDLE;
    VkDescriptorSet skySet = VK_NULL_HANDLE;  // set 3 of the scene pipelines
};

}  // namespace kavo::rhi
