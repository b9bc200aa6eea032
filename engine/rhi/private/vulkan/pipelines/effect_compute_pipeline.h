#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

/// Makes an effect's compute shader from `code` and its pipeline over the one
/// set `layout`. The shader is kept in `shader` as made; `pipeline` is set
/// only when it is made, which a null layout prevents. A failing step logs
/// its text as an error (`shaderFailure` or `pipelineFailure`), so each
/// effect keeps its own lines, and gives false.
[[nodiscard]] bool BuildEffectComputePipeline(vulkan::VulkanDevice& device, std::span<const std::uint32_t> code,
                                              VkDescriptorSetLayout layout, const char* shaderFailure,
                                              const char* pipelineFailure,
                                              std::unique_ptr<vulkan::VulkanShaderModule>& shader,
                                              std::unique_ptr<vulkan::VulkanComputePipeline>& pipeline);

}  // namespace kavo::rhi
