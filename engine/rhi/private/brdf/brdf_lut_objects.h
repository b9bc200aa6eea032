#pragma once

#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"

namespace kavo::rhi {

/// Edge of the BRDF integration table in texels (NoV across, roughness down).
inline constexpr std::uint32_t kBRDFLutSize = 512;

/// The BRDF integration table's GPU objects, made once by
/// Renderer::CreateBRDFLUT and released by Renderer::DestroyBRDFLUT.
struct BRDFLutObjects {
    OwnedImage image;                     // "BRDFIntegrationLUT", RG16F, 512 x 512
    VkSampler sampler = VK_NULL_HANDLE;   // linear, clamp, LOD 0..0
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;  // binding 0: storage image
    std::unique_ptr<vulkan::VulkanShaderModule> shader;
    std::unique_ptr<vulkan::VulkanComputePipeline> pipeline;
    VkDescriptorSet set = VK_NULL_HANDLE;  // from the main pool
};

/// Forgets the tables this process computed, so the next
/// Renderer::CreateBRDFLUT computes its table on the GPU again (the first
/// one computed for a device and shader is otherwise copied into every later
/// renderer's image). For tests.
void ForgetComputedBRDFTables();

}  // namespace kavo::rhi
