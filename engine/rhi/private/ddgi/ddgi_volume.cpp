// The probe volume's GPU objects and the recording of its compute passes,
// kept apart from the renderer so that the passes can run on synthetic ray
// data without ray tracing.

#include "engine/rhi/private/ddgi/ddgi_volume.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/rhi/private/ddgi/ddgi_probe_grid.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/raytracing/rt_visibility_effect.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/one_time_submit.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"

namespace kavo::rhi {
namespace {

std::array<OwnedImage*, 5> Images(DDGIVolume& v) {
    return {&v.rayData, &v.irradiance, &v.depth, &v.probeOffsets, &v.radiance};
}
std::array<const OwnedImage*, 5> Images(const DDGIVolume& v) {
    return {&v.rayData, &v.irradiance, &v.depth, &v.probeOffsets, &v.radiance};
}

std::unique_ptr<vulkan::VulkanShaderModule> MakeModule(vulkan::VulkanDevice& device, std::span<const std::uint32_t> code) {
    if (code.empty()) {
        return nullptr;
    }
    return device.CreateShaderModule(ShaderStage::Compute, code.data(), code.size_bytes());
}

bool MakePass(vulkan::VulkanDevice& device, std::span<const std::uint32_t> code,
              std::initializer_list<VkDescriptorType> bindings, std::unique_ptr<vulkan::VulkanShaderModule>& shader,
              VkDescriptorSetLayout& layout, std::unique_ptr<vulkan::VulkanComputePipeline>& pipeline) {
    shader = MakeModule(device, code);
    if (!shader) {
        return false;
    }
    layout = CreateEffectSetLayout(device.GetDevice(), bindings, VK_SHADER_STAGE_COMPUTE_BIT);
    if (layout == VK_NULL_HANDLE) {
        return false;
    }
    pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (!pipeline->Initialize(&device, shader.get(), {layout})) {
        pipeline.reset();
        return false;
    }
    return true;
}

constexpr VkDescriptorType kStorage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
constexpr VkDescriptorType kSampled = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;

}  // namespace

bool CreateDDGIImages(vulkan::VulkanDevice& device, DDGIVolume& volume) {
    const VkDevice vkDevice = device.GetDevice();
    if (volume.sampler == VK_NULL_HANDLE) {
        volume.sampler = CreateRTEffectSampler(vkDevice);
        if (volume.sampler == VK_NULL_HANDLE) {
            return false;
        }
    }
    struct ImageSpec {
        OwnedImage* image;
        std::uint32_t width;
        std::uint32_t height;
        const char* name;
    };
    const std::array<ImageSpec, 5> specs = {{
        {&volume.rayData, DDGIGrid::kRaysPerProbe, DDGIGrid::kProbeCount, "DDGIRayData"},
        {&volume.irradiance, DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight, "DDGIIrradiance"},
        {&volume.depth, DDGIGrid::kDepthWidth, DDGIGrid::kDepthHeight, "DDGIDepth"},
        {&volume.probeOffsets, DDGIGrid::kProbeCount, 1, "DDGIProbeOffsets"},
        {&volume.radiance, DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight, "DDGIRadiance"},
    }};
    for (const ImageSpec& spec : specs) {
        DestroyOwnedImage(vkDevice, *spec.image);
        OwnedImageDesc desc;
        desc.format = DDGIVolume::kFormat;
        desc.extent = {spec.width, spec.height, 1};
        // A copy source as well, so that the atlases can be read back.
        desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                     VK_IMAGE_USAGE_STORAGE_BIT;
        desc.debugName = spec.name;
        *spec.image = CreateOwnedImage(device, desc);
        if (spec.image->image == VK_NULL_HANDLE || spec.image->memory == VK_NULL_HANDLE ||
            spec.image->view == VK_NULL_HANDLE) {
            return false;
        }
    }
    return true;
}

void ClearDDGIImages(vulkan::VulkanDevice& device, const DDGIVolume& volume, bool fromUndefined) {
    for (const OwnedImage* image : Images(volume)) {
        if (image->image == VK_NULL_HANDLE) {
            return;
        }
    }
    vulkan::OneTimeSubmit oneShot(device);
    if (!oneShot.IsRecording()) {
        return;
    }
    VkPipelineStageFlags users = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    if (device.GetCaps().rayTracing) {
        users |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR;
    }
    const VkClearColorValue zero{{0.0f, 0.0f, 0.0f, 0.0f}};
    for (const OwnedImage* image : Images(volume)) {
        ImageLayoutTransition(image->image, oneShot.Get())
            .RecordClear(fromUndefined ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL,
                         zero, users);
    }
    oneShot.SubmitAndWait();
}

bool CreateDDGIComputePasses(vulkan::VulkanDevice& device, const DDGIComputeShaders& shaders, DDGIVolume& volume) {
    return MakePass(device, shaders.blend, {kStorage, kStorage, kStorage, kStorage}, volume.blendShader,
                    volume.blendSetLayout, volume.blendPipeline) &&
           MakePass(device, shaders.relocation, {kStorage, kStorage}, volume.relocationShader,
                    volume.relocationSetLayout, volume.relocationPipeline) &&
           MakePass(device, shaders.sampling,
                    {kSampled, kStorage, kSampled, kSampled, kSampled, kStorage, kSampled, kStorage},
                    volume.samplingShader, volume.samplingSetLayout, volume.samplingPipeline);
}

bool AllocateDDGIComputeSets(RendererVulkanObjects& vk, DDGIVolume& volume) {
    volume.blendSet = AllocateEffectDescriptorSet(vk, volume.blendSetLayout);
    volume.relocationSet = AllocateEffectDescriptorSet(vk, volume.relocationSetLayout);
    volume.samplingSet = AllocateEffectDescriptorSet(vk, volume.samplingSetLayout);
    return volume.blendSet != VK_NULL_HANDLE && volume.relocationSet != VK_NULL_HANDLE &&
           volume.samplingSet != VK_NULL_HANDLE;
}

void WriteDDGIVolumeSets(VkDevice device, const DDGIVolume& volume) {
    const VkImageLayout general = VK_IMAGE_LAYOUT_GENERAL;
    WriteEffectImage(device, volume.blendSet, 0, volume.rayData.view, VK_NULL_HANDLE, general);
    WriteEffectImage(device, volume.blendSet, 1, volume.irradiance.view, VK_NULL_HANDLE, general);
    WriteEffectImage(device, volume.blendSet, 2, volume.depth.view, VK_NULL_HANDLE, general);
    WriteEffectImage(device, volume.blendSet, 3, volume.radiance.view, VK_NULL_HANDLE, general);
    WriteEffectImage(device, volume.relocationSet, 0, volume.rayData.view, VK_NULL_HANDLE, general);
    WriteEffectImage(device, volume.relocationSet, 1, volume.probeOffsets.view, VK_NULL_HANDLE, general);
}

bool WriteDDGISamplingSet(VkDevice device, const DDGIVolume& volume, const DDGISamplingTargets& targets) {
    if (volume.samplingSet == VK_NULL_HANDLE || volume.sampler == VK_NULL_HANDLE ||
        targets.giImage == VK_NULL_HANDLE || targets.sceneDepth == VK_NULL_HANDLE ||
        targets.sceneNormal == VK_NULL_HANDLE || volume.irradiance.view == VK_NULL_HANDLE) {
        return false;
    }
    const VkDescriptorSet set = volume.samplingSet;
    const VkImageLayout general = VK_IMAGE_LAYOUT_GENERAL;
    WriteEffectImage(device, set, 0, volume.irradiance.view, volume.sampler, general);
    WriteEffectImage(device, set, 1, targets.giImage, VK_NULL_HANDLE, general);
    WriteEffectImage(device, set, 2, targets.sceneDepth, volume.sampler,
                     VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    WriteEffectImage(device, set, 3, targets.sceneNormal, volume.sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    WriteEffectImage(device, set, 4, volume.depth.view, volume.sampler, general);
    WriteEffectImage(device, set, 5, volume.probeOffsets.view, VK_NULL_HANDLE, general);
    WriteEffectImage(device, set, 6, volume.radiance.view, volume.sampler, general);
    const VkImageView glossy = targets.glossyImage != VK_NULL_HANDLE ? targets.glossyImage : volume.radiance.view;
    WriteEffectImage(device, set, 7, glossy, VK_NULL_HANDLE, general);
    return true;
}

bool WriteDDGITraceSet(VkDevice device, const DDGIVolume& volume, const DDGITraceInputs& inputs) {
    if (volume.traceSet == VK_NULL_HANDLE || inputs.tlas == VK_NULL_HANDLE || inputs.sceneNormal == VK_NULL_HANDLE ||
        inputs.skyViewLut == VK_NULL_HANDLE || volume.sampler == VK_NULL_HANDLE) {
        return false;
    }
    VkWriteDescriptorSetAccelerationStructureKHR tlasInfo{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    tlasInfo.accelerationStructureCount = 1;
    tlasInfo.pAccelerationStructures = &inputs.tlas;
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.pNext = &tlasInfo;
    write.dstSet = volume.traceSet;
    write.dstBinding = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    const VkDescriptorSet set = volume.traceSet;
    WriteEffectImage(device, set, 1, volume.rayData.view, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
    WriteEffectImage(device, set, 2, volume.probeOffsets.view, volume.sampler, VK_IMAGE_LAYOUT_GENERAL);
    WriteEffectImage(device, set, 3, inputs.sceneNormal, volume.sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    WriteEffectImage(device, set, 4, inputs.skyViewLut, volume.sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    return true;
}

void RecordDDGIComputeBarrier(VkCommandBuffer cmd, VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages) {
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    vkCmdPipelineBarrier(cmd, srcStages, dstStages, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

void RecordDDGIBlend(VkCommandBuffer cmd, const DDGIVolume& volume, const DDGIBlendPush& push, bool glossy) {
    if (!volume.blendPipeline || volume.blendSet == VK_NULL_HANDLE) {
        return;
    }
    const VkPipelineLayout layout = volume.blendPipeline->GetLayout();
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, volume.blendPipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &volume.blendSet, 0, nullptr);
    const auto pass = [&](std::int32_t mode) {
        DDGIBlendPush block = push;
        block.mode = mode;
        vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(block), &block);
        vkCmdDispatch(cmd, kDDGIBlendGroupsX, kDDGIBlendGroupsY, 1);
    };
    // Each group writes one probe's interior and then its border: the three
    // atlases are apart, so nothing orders the passes among themselves.
    pass(0);
    pass(1);
    if (glossy) {
        pass(4);
    }
}

void RecordDDGIRelocation(VkCommandBuffer cmd, const DDGIVolume& volume, const DDGIRelocationPush& push) {
    if (!volume.relocationPipeline || volume.relocationSet == VK_NULL_HANDLE) {
        return;
    }
    const VkPipelineLayout layout = volume.relocationPipeline->GetLayout();
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, volume.relocationPipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &volume.relocationSet, 0, nullptr);
    vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
    vkCmdDispatch(cmd, DDGIGrid::kProbeCount / 64, 1, 1);
}

void RecordDDGISampling(VkCommandBuffer cmd, const DDGIVolume& volume, const DDGISamplingPush& push) {
    if (!volume.samplingPipeline || volume.samplingSet == VK_NULL_HANDLE || push.renderSize.x <= 0 ||
        push.renderSize.y <= 0) {
        return;
    }
    const VkPipelineLayout layout = volume.samplingPipeline->GetLayout();
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, volume.samplingPipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &volume.samplingSet, 0, nullptr);
    vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
    vkCmdDispatch(cmd, (static_cast<std::uint32_t>(push.renderSize.x) + 7) / 8,
                  (static_cast<std::uint32_t>(push.renderSize.y) + 7) / 8, 1);
}

void DestroyDDGIVolume(VkDevice device, DDGIVolume& volume) {
    DestroyRTEffectPipeline(device, volume.tracePipeline);
    volume.blendPipeline.reset();
    volume.relocationPipeline.reset();
    volume.samplingPipeline.reset();
    for (VkDescriptorSetLayout* layout :
         {&volume.blendSetLayout, &volume.relocationSetLayout, &volume.samplingSetLayout}) {
        if (*layout != VK_NULL_HANDLE) {
            vkDestroyDescriptorSetLayout(device, *layout, nullptr);
        }
    }
    for (OwnedImage* image : Images(volume)) {
        DestroyOwnedImage(device, *image);
    }
    if (volume.sampler != VK_NULL_HANDLE) {
        vkDestroySampler(device, volume.sampler, nullptr);
    }
    volume = DDGIVolume{};
}

}  // namespace kavo::rhi
