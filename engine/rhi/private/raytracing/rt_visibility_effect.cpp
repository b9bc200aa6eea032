// What ray-traced ambient occlusion and sun shadows share: their set and
// pipeline layouts, the write of their four bindings, the clear back to
// "unblocked" and their teardown; and the sampler every ray-traced effect
// reads its inputs with.

#include "engine/rhi/private/raytracing/rt_visibility_effect.h"

#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/raytracing/shader_binding_table_layout.h"
#include "engine/rhi/private/vulkan/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"

namespace kavo::rhi {

using vulkan::CheckVk;

std::uint64_t RTVisibilityBindingTableBytes(const vulkan::DeviceCaps& caps) {
    return ComputeShaderBindingTableLayout(caps.shaderGroupHandleSize, caps.shaderGroupHandleAlignment,
                                           caps.shaderGroupBaseAlignment, 1, 1)
        .totalSize;
}

VkSampler CreateRTEffectSampler(VkDevice device) {
    return CreateFrameSampler(device, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                              0.0f);
}

VkDescriptorSetLayout CreateRTVisibilitySetLayout(VkDevice device) {
    const VkDescriptorSetLayoutBinding bindings[4] = {
        {0, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1, VK_SHADER_STAGE_RAYGEN_BIT_KHR, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_RAYGEN_BIT_KHR, nullptr},
        {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_RAYGEN_BIT_KHR, nullptr},
        {3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_RAYGEN_BIT_KHR, nullptr}};
    return CreateDescriptorSetLayout(device, bindings);
}

VkPipelineLayout CreateRTVisibilityPipelineLayout(VkDevice device, VkDescriptorSetLayout setLayout,
                                                  std::uint32_t pushBytes) {
    const VkPushConstantRange range{VK_SHADER_STAGE_RAYGEN_BIT_KHR, 0, pushBytes};
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = 1;
    info.pSetLayouts = &setLayout;
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &range;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (CheckVk(vkCreatePipelineLayout(device, &info, nullptr, &layout)) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return layout;
}

bool WriteRTVisibilitySet(VkDevice device, const RTVisibilityEffect& effect, const RTVisibilityInputs& inputs) {
    if (device == VK_NULL_HANDLE || effect.set == VK_NULL_HANDLE || inputs.tlas == VK_NULL_HANDLE ||
        effect.image.image.view == VK_NULL_HANDLE || inputs.depthView == VK_NULL_HANDLE ||
        inputs.depthSampler == VK_NULL_HANDLE || inputs.normalView == VK_NULL_HANDLE ||
        inputs.normalSampler == VK_NULL_HANDLE) {
        return false;
    }
    VkWriteDescriptorSetAccelerationStructureKHR tlasInfo{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    tlasInfo.accelerationStructureCount = 1;
    tlasInfo.pAccelerationStructures = &inputs.tlas;
    const VkDescriptorImageInfo output{VK_NULL_HANDLE, effect.image.image.view, VK_IMAGE_LAYOUT_GENERAL};
    const VkDescriptorImageInfo depth{inputs.depthSampler, inputs.depthView,
                                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo normal{inputs.normalSampler, inputs.normalView,
                                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet writes[4]{};
    for (std::uint32_t i = 0; i < 4; ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = effect.set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
    }
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    writes[0].pNext = &tlasInfo;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    writes[1].pImageInfo = &output;
    writes[2].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    writes[2].pImageInfo = &depth;
    writes[3].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    writes[3].pImageInfo = &normal;
    vkUpdateDescriptorSets(device, 4, writes, 0, nullptr);
    return true;
}

void ClearRTVisibilityImagesToOne(vulkan::VulkanDevice& device, std::initializer_list<VkImage> images) {
    ClearRTEffectImages(device, images, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VkClearColorValue{{1.0f, 0.0f, 0.0f, 0.0f}});
}

void DestroyRTVisibilityEffect(VkDevice device, RTVisibilityEffect& effect) {
    DestroyRTEffectObjects(device, effect.image, effect.pipeline, effect.pipelineLayout, effect.setLayout,
                           effect.sampler);
    effect = RTVisibilityEffect{};
}

}  // namespace kavo::rhi
