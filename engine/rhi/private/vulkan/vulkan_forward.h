#pragma once

// The Vulkan wrapper classes, declared once for the headers that hold them
// only by pointer: an effect family's header names them without including
// the wrappers' own headers into every file that includes it.
namespace kavo::rhi::vulkan {

class VulkanBuffer;
class VulkanCommandBuffer;
class VulkanComputePipeline;
class VulkanDevice;
class VulkanFence;
class VulkanMeshShaderPipeline;
class VulkanShaderModule;
class VulkanSwapchain;
class VulkanTexture;

}  // namespace kavo::rhi::vulkan
