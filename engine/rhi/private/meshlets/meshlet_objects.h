#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/meshlets/meshlet_instance_gather.h"
#include "engine/rhi/private/vulkan/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"

namespace kavo::rhi {

/// The renderer's mesh-shader and meshlet objects: the cube demo, the meshlet
/// set layout, the meshlet colour and visibility pipelines with their
/// modules, the visibility buffer and the frame's instance gather. Absent
/// (null) until made; released by the renderer's shutdown.
struct MeshletObjects {
    // Cube demo.
    std::unique_ptr<vulkan::VulkanShaderModule> cubeMeshShader;
    std::unique_ptr<vulkan::VulkanShaderModule> demoFragmentShader;
    std::unique_ptr<vulkan::VulkanMeshShaderPipeline> cubePipeline;
    // Meshlet path.
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;  // six storage buffers, task | mesh | fragment
    std::unique_ptr<vulkan::VulkanShaderModule> taskShader;
    std::unique_ptr<vulkan::VulkanShaderModule> meshShader;
    std::unique_ptr<vulkan::VulkanShaderModule> visibilityFragmentShader;
    std::unique_ptr<vulkan::VulkanMeshShaderPipeline> colorPipeline;       // made, never drawn with
    std::unique_ptr<vulkan::VulkanMeshShaderPipeline> visibilityPipeline;  // R32_UINT id output
    // Visibility buffer, render size.
    OwnedImage idImage;                    // R32_UINT, colour attachment and sampled
    VkSampler idSampler = VK_NULL_HANDLE;  // nearest, clamp to edge
    OwnedImage depthImage;                 // D32, depth attachment
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t idBytes = 0;
    std::uint64_t depthBytes = 0;
    /// The instance array of each frame slot (kMeshletInstanceArrayBytes,
    /// host-visible), made by the resolve set-up; the pass writes the
    /// current slot's buffer, which no frame in flight reads.
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, 2> instanceBuffers;
    // Visibility-buffer resolve (inputs made by CreateMeshletResolvePipeline).
    std::unique_ptr<vulkan::VulkanShaderModule> resolveFragmentShader;
    VkDescriptorSetLayout meshArraySetLayout = VK_NULL_HANDLE;  // eight arrays of 569 storage buffers
    VkDescriptorSet meshArraySet = VK_NULL_HANDLE;
    bool meshArraySetWritten = false;  // a later rewrite waits for the device first
    VkDescriptorSetLayout resolveInputSetLayout = VK_NULL_HANDLE;  // id image, instance array
    /// Per frame slot: the id image and that slot's instance array.
    std::array<VkDescriptorSet, 2> resolveInputSets{};
    /// Made by the first frame that draws the resolve (MakeMeshletResolvePipeline).
    std::unique_ptr<IRHIPipeline> resolvePipeline;
    /// CreateMeshletResolvePipeline made the inputs and the pipeline is still
    /// to be made: the next MakeMeshletResolvePipeline tries, once.
    bool resolvePipelinePending = false;
    /// Sets given up by slots whose buffers went away, taken before the pool
    /// is asked again (rewritten only when no frame in flight reads them).
    std::vector<VkDescriptorSet> spareSets;
    /// This frame's instances and the entities they drew.
    MeshletInstanceGather gather;
};

}  // namespace kavo::rhi
