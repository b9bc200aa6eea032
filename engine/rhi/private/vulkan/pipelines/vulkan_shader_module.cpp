/*
 * Checks SPIR-V words, hands them to Vulkan and ties the resulting module's lifetime to a C++
 * object. MakeShaderModule treats missing words as a quiet null, while Create logs each refusal.
 */
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"

#include "engine/core/log.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"

namespace kavo::rhi::vulkan {

namespace {
constexpr std::uint32_t kSpirvMagic = 0x07230203;
}

std::unique_ptr<VulkanShaderModule> VulkanShaderModule::Create(VulkanDevice* device, ShaderStage stage,
                                                               const std::uint32_t* code, std::size_t codeSizeBytes) {
    // The driver must never see bytes that are not SPIR-V: it reads the words unchecked.
    if (code == nullptr || codeSizeBytes < 20 || codeSizeBytes % 4 != 0 || code[0] != kSpirvMagic) {
        core::Log(core::LogLevel::Error, kLogCategory, "Shader module rejected: {} bytes are not SPIR-V",
                  code == nullptr ? 0 : codeSizeBytes);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot be used.
    std::unique_ptr<VulkanShaderModule> module(new VulkanShaderModule());
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = codeSizeBytes;
    info.pCode = code;
    const VkResult result = vkCreateShaderModule(device->GetDevice(), &info, nullptr, &module->m_module);
    if (result != VK_SUCCESS) {
        core::Log(core::LogLevel::Error, kLogCategory, "Failed to create shader module ({})", static_cast<int>(result));
        return nullptr;
    }
    // Set only after success, so destroying a failed module makes no Vulkan call.
    module->m_device = device;
    module->m_stage = stage;
    return module;
}

VulkanShaderModule::~VulkanShaderModule() {
    if (m_device != nullptr) {
        vkDestroyShaderModule(m_device->GetDevice(), m_module, nullptr);
    }
}

std::unique_ptr<VulkanShaderModule> MakeShaderModule(VulkanDevice& device, ShaderStage stage,
                                                     std::span<const std::uint32_t> words) {
    if (words.empty()) {
        return nullptr;
    }
    // size_bytes gives four times the word count, as Vulkan wants the size in bytes.
    return device.CreateShaderModule(stage, words.data(), words.size_bytes());
}

}  // namespace kavo::rhi::vulkan
