// What ray-traced ambient occlusion and sun shadows share: their set and
// pipeline layouts, the write of their four bindings, the clear back to
// "unblocked" and their teardown; and the sampler every ray-traced effect
// reads its inputs with.

#include "engine/rhi/private/raytracing/rt_visibility_effect.h"

#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/raytracing/shader_binding_table_layout.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/pipeline_layout.h"

namespace kavo::rhi {

// The two ones are the miss and hit counts. With 32-byte handles, handle alignment 32 and base
// alignment 64, each of the three regions pads to 64 bytes, so the table takes 192.
std::uint64_t RTVisibilityBindingTableBytes(const vulkan::DeviceCaps& caps) {
    return ComputeShaderBindingTableLayout(caps.shaderGroupHandleSize, caps.shaderGroupHandleAlignment,
                                           caps.shaderGroupBaseAlignment, 1, 1)
        .totalSize;
}

VkSampler CreateRTEffectSampler(VkDevice device) {
    return CreateFrameSampler(device, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                              0.0f);
}

// Binding numbers and descriptor types here must agree with the writes in WriteRTVisibilitySet and
// with the ray-generation shader. Miss and hit shaders cannot use these bindings, because the
// stage flags name ray generation alone.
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
    // The range starts at offset 0, and Vulkan requires pushBytes to be a nonzero multiple of 4
    // within the device's push-constant limit. Pushes must name the same ray-generation stage.
    const VkPushConstantRange range{VK_SHADER_STAGE_RAYGEN_BIT_KHR, 0, pushBytes};
    return CreatePipelineLayout(device, {&setLayout, 1}, range);
}

bool WriteRTVisibilitySet(VkDevice device, const RTVisibilityEffect& effect, const RTVisibilityInputs& inputs) {
    // Everything is tested before the first write, so the set is never left half updated. The set
    // holds the view it was given, so a recreated output image needs another call.
    if (device == VK_NULL_HANDLE || effect.set == VK_NULL_HANDLE || inputs.tlas == VK_NULL_HANDLE ||
        effect.image.image.view == VK_NULL_HANDLE || inputs.depthView == VK_NULL_HANDLE ||
        inputs.depthSampler == VK_NULL_HANDLE || inputs.normalView == VK_NULL_HANDLE ||
        inputs.normalSampler == VK_NULL_HANDLE) {
        return false;
    }
    // Vulkan takes an acceleration structure through a structure chained to the descriptor write,
    // not through image or buffer info, hence a separate helper from the image bindings.
    WriteAccelerationStructureBinding(device, effect.set, 0, inputs.tlas);
    WriteStorageImageBinding(device, effect.set, 1, effect.image.image.view);
    // The layout named here has to be the one the depth image is in when the rays are traced; the
    // same holds for the normal image below.
    WriteImageBinding(device, effect.set, 2, inputs.depthView, inputs.depthSampler,
                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    WriteImageBinding(device, effect.set, 3, inputs.normalView, inputs.normalSampler,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    return true;
}

void ClearRTVisibilityImagesToOne(vulkan::VulkanDevice& device, std::initializer_list<VkImage> images) {
    // The images have only a red channel, so the first component alone counts: 1.0 is stored as
    // 255 in R8_UNORM.
    ClearRTEffectImages(device, images, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VkClearColorValue{{1.0f, 0.0f, 0.0f, 0.0f}});
}

void DestroyRTVisibilityEffect(VkDevice device, RTVisibilityEffect& effect) {
    DestroyRTEffectObjects(device, effect.image, effect.pipeline, effect.pipelineLayout, effect.setLayout,
                           effect.sampler);
    // Resetting the whole struct also drops the set handle, clears ready and restarts
    // frameCounter, so nothing keeps naming the objects released above.
    effect = RTVisibilityEffect{};
}

}  // namespace kavo::rhi
