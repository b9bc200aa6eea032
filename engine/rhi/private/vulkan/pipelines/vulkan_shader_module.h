#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <vulkan/vulkan.h>

#include "engine/rhi/shader_stage.h"

namespace kavo::rhi::vulkan {

class VulkanDevice;

/// SPIR-V words with the stage they were written for. May be destroyed once
/// the pipelines built from it exist.
class VulkanShaderModule {
public:
    /// Null (with an error line) when the code is empty, not whole words, or rejected.
    [[nodiscard]] static std::unique_ptr<VulkanShaderModule> Create(VulkanDevice* device, ShaderStage stage,
                                                                    const std::uint32_t* code,
                                                                    std::size_t codeSizeBytes);
    virtual ~VulkanShaderModule();
    VulkanShaderModule(const VulkanShaderModule&) = delete;
    VulkanShaderModule& operator=(const VulkanShaderModule&) = delete;

    [[nodiscard]] virtual ShaderStage GetStage() const { return m_stage; }
    [[nodiscard]] VkShaderModule GetHandle() const { return m_module; }

private:
    VulkanShaderModule() = default;

    VulkanDevice* m_device = nullptr;
    VkShaderModule m_module = VK_NULL_HANDLE;
    ShaderStage m_stage = ShaderStage::Vertex;
};

/// A module made by `device` from embedded SPIR-V words; null, without a
/// line, when there are none (a shader this build did not embed), so the
/// caller says what goes without it.
[[nodiscard]] std::unique_ptr<VulkanShaderModule> MakeShaderModule(VulkanDevice& device, ShaderStage stage,
                                                                   std::span<const std::uint32_t> words);

}  // namespace kavo::rhi::vulkan
