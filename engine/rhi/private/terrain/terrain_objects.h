#pragma once

#include <memory>

#include "engine/rhi/private/vulkan/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi {

/// The terrain pipeline and the GPU copy of the terrain mesh; released by
/// Renderer::DestroyTerrain.
struct TerrainObjects {
    std::unique_ptr<vulkan::VulkanShaderModule> terrainVertexShader;
    std::unique_ptr<vulkan::VulkanShaderModule> terrainFragmentShader;
    std::unique_ptr<IRHIPipeline> terrainPipeline;
    std::unique_ptr<vulkan::VulkanBuffer> terrainVertexBuffer;  // vertex use, device-local
    std::unique_ptr<vulkan::VulkanBuffer> terrainIndexBuffer;   // index use, device-local
};

}  // namespace kavo::rhi
