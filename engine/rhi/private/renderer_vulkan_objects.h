#pragma once

#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/vulkan/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi {

/// The renderer's raw Vulkan handles that no wrapper owns. Renderer::Shutdown
/// releases each one and sets it back to null.
struct RendererVulkanObjects {
    VkQueryPool timestampQueryPool = VK_NULL_HANDLE;  // GPU timestamps of both frame slots

    // Font atlas and UI overlay (released by Renderer::DestroyFontAndUI).
    VkImage fontAtlasImage = VK_NULL_HANDLE;  // R8 UNORM, atlasSize squared, shader-read-only once uploaded
    VkDeviceMemory fontAtlasMemory = VK_NULL_HANDLE;
    VkImageView fontAtlasView = VK_NULL_HANDLE;
    VkSampler fontAtlasSampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout fontSetLayout = VK_NULL_HANDLE;  // binding 0: one combined image sampler
    VkDescriptorPool fontDescriptorPool = VK_NULL_HANDLE;  // holds fontSet alone
    VkDescriptorSet fontSet = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> uiVertexShader;
    std::unique_ptr<vulkan::VulkanShaderModule> uiFragmentShader;
    std::unique_ptr<IRHIPipeline> uiPipeline;
    /// One region of kUIVertexBytesPerFrame per frame slot, host-visible.
    std::unique_ptr<vulkan::VulkanBuffer> uiVertexBuffer;
};

}  // namespace kavo::rhi
