/*
 * Turns SPIR-V words into a compute shader module and then a pipeline over it, stopping at the
 * first step that fails and logging the caller's text for that step.
 */
#include "engine/rhi/private/vulkan/pipelines/effect_compute_pipeline.h"

#include "engine/core/log.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/shader_stage.h"

namespace kavo::rhi {

bool BuildEffectComputePipeline(vulkan::VulkanDevice& device, std::span<const std::uint32_t> code,
                                VkDescriptorSetLayout layout, const char* shaderFailure, const char* pipelineFailure,
                                std::unique_ptr<vulkan::VulkanShaderModule>& shader,
                                std::unique_ptr<vulkan::VulkanComputePipeline>& pipeline) {
    // The result is assigned before it is tested, so a failed build clears shader, while pipeline
    // keeps its old value on both failure paths.
    shader = vulkan::MakeShaderModule(device, ShaderStage::Compute, code);
    if (!shader) {
        core::Log(core::LogLevel::Error, vulkan::kLogCategory, "{}", shaderFailure);
        return false;
    }
    auto made = std::make_unique<vulkan::VulkanComputePipeline>();
    // The null test comes first, so Initialize never sees a null layout; push constants take the
    // default 128 bytes.
    if (layout == VK_NULL_HANDLE || !made->Initialize(&device, shader.get(), {layout})) {
        core::Log(core::LogLevel::Error, vulkan::kLogCategory, "{}", pipelineFailure);
        return false;
    }
    pipeline = std::move(made);
    return true;
}

}  // namespace kavo::rhi
