#pragma once

#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"

namespace kavo::rhi {

/// The surface cache's Vulkan objects: the card array and its bake pass.
/// Released by Renderer::DestroySurfaceCache.
struct SurfaceCacheObjects {
    /// 64 x 64 x 54 layers RGBA16F; shader-read-only between bakes.
    OwnedImage cache;
    VkSampler sampler = VK_NULL_HANDLE;  // linear, clamp
    std::uint64_t bytes = 0;
    VkDescriptorSetLayout bakeSetLayout = VK_NULL_HANDLE;  // cache, 569 mesh volumes, sky view
    std::unique_ptr<vulkan::VulkanShaderModule> bakeShader;
    std::unique_ptr<vulkan::VulkanComputePipeline> bakePipeline;
    VkDescriptorSet bakeSet = VK_NULL_HANDLE;  // returned with the pool
    std::uint32_t bakeCount = 0;               // bakes recorded since creation
};

}  // namespace kavo::rhi
