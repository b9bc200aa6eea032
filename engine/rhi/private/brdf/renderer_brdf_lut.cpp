// The split-sum BRDF integration table: computed once on the GPU at start-up,
// bound at sky-set binding 2 for the scene shader and the probe capture.

#include "engine/core/log.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/vulkan/one_time_submit.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using vulkan::CheckVk;
using vulkan::kLogCategory;

constexpr std::uint32_t kGroupSize = 8;
constexpr std::uint32_t kSkySetBinding = 2;

}  // namespace

bool Renderer::CreateBRDFLUT() {
    if (!device) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    BRDFLutObjects& lut = vk->brdfLut;

    // 1. Image, memory, view and sampler.
    OwnedImageDesc desc;
    desc.format = VK_FORMAT_R16G16_SFLOAT;
    desc.extent = {kBRDFLutSize, kBRDFLutSize, 1};
    // Transfer source lets tools and tests read the table back.
    desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    desc.debugName = "BRDFIntegrationLUT";
    lut.image = CreateOwnedImage(*device, desc);
    VkSamplerCreateInfo samplerInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    samplerInfo.magFilter = VK_FILTER_LINEAR;
    samplerInfo.minFilter = VK_FILTER_LINEAR;
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    samplerInfo.minLod = 0.0f;
    samplerInfo.maxLod = 0.0f;
    samplerInfo.maxAnisotropy = 1.0f;
    if (CheckVk(vkCreateSampler(vkDevice, &samplerInfo, nullptr, &lut.sampler)) != VK_SUCCESS) {
        lut.sampler = VK_NULL_HANDLE;
    }

    // 2-3. Shader, set layout and pipeline.
    lut.shader = vulkan::MakeShaderModule(*device, ShaderStage::Compute, FindShaderCode("brdf_integration.comp"));
    if (!lut.shader) {
        core::Log(core::LogLevel::Error, kLogCategory, "BRDF integration shader unavailable");
        return false;
    }
    lut.setLayout = CreateEffectSetLayout(vkDevice, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}, VK_SHADER_STAGE_COMPUTE_BIT);
    lut.pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (lut.setLayout == VK_NULL_HANDLE || !lut.pipeline->Initialize(device.get(), lut.shader.get(), {lut.setLayout})) {
        lut.pipeline.reset();
        return false;
    }

    // 4. The set over the image.
    lut.set = AllocateEffectDescriptorSet(*vk, lut.setLayout);
    WriteEffectImage(vkDevice, lut.set, 0, lut.image.view, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);

    // 5. One dispatch between the two transitions, waited for.
    bool computed = false;
    if (lut.set != VK_NULL_HANDLE && lut.image.view != VK_NULL_HANDLE) {
        vulkan::OneTimeSubmit oneShot(*device);
        if (oneShot.IsRecording()) {
            const VkCommandBuffer cmd = oneShot.Get();
            const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            RecordImageTransition(cmd, lut.image.image, range, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0,
                                  VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                  VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, lut.pipeline->GetPipeline());
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, lut.pipeline->GetLayout(), 0, 1, &lut.set, 0,
                                    nullptr);
            vkCmdDispatch(cmd, kBRDFLutSize / kGroupSize, kBRDFLutSize / kGroupSize, 1);
            RecordImageTransition(cmd, lut.image.image, range, VK_IMAGE_LAYOUT_GENERAL,
                                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                                  VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            oneShot.SubmitAndWait();
            computed = true;
        }
    }

    // 6. Only a computed table replaces the sky set's white placeholder: an
    // undefined image there would be sampled by every lit pixel.
    if (computed && vk->skySet != VK_NULL_HANDLE && lut.sampler != VK_NULL_HANDLE) {
        WriteEffectImage(vkDevice, vk->skySet, kSkySetBinding, lut.image.view, lut.sampler,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        vk->skySetEffectBindings |= 1u << kSkySetBinding;
    }

    // 7.
    core::Log(core::LogLevel::Info, kLogCategory, "BRDF integration LUT ready ({}x{} RG16F)", kBRDFLutSize,
              kBRDFLutSize);
    return true;
}

void Renderer::DestroyBRDFLUT() {
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    BRDFLutObjects& lut = vk->brdfLut;
    lut.pipeline.reset();
    if (lut.setLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, lut.setLayout, nullptr);
        lut.setLayout = VK_NULL_HANDLE;
    }
    lut.shader.reset();
    lut.set = VK_NULL_HANDLE;  // goes back with the pool
    if (lut.sampler != VK_NULL_HANDLE) {
        vkDestroySampler(vkDevice, lut.sampler, nullptr);
        lut.sampler = VK_NULL_HANDLE;
    }
    DestroyOwnedImage(vkDevice, lut.image);
    vk->skySetEffectBindings &= ~(1u << kSkySetBinding);
}

}  // namespace kavo::rhi
